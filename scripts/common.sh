# Shared by the scripts in this folder; source it, don't run it.

# Prints the path of a working Python >= 3.12 (of minor version $1 when given): $PYTHON if set,
# else python3.13, python3.12, the pyenv-installed versions (newest first; pyenv's shims fail for
# versions that are not selected, so each candidate is tried, not trusted) and python3.
# A PYTHON that does not run, or is older than 3.12, is an error. A PYTHON of another minor
# version than $1 is reported and passed over.
find_python() {
  local want=${1:-}
  local candidates=()
  if [ -n "${PYTHON:-}" ]; then
    local found
    if ! found=$("$PYTHON" -c 'import sys, venv; print("%d.%d" % sys.version_info[:2])' 2>/dev/null)
    then
      echo "error: PYTHON=$PYTHON does not run as a Python interpreter with venv" >&2
      return 1
    fi
    if ! "$PYTHON" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 12) else 1)'; then
      echo "error: PYTHON=$PYTHON is Python $found; tablesim needs 3.12 or later" >&2
      return 1
    fi
    if [ -n "$want" ] && [ "$found" != "$want" ]; then
      echo "note: PYTHON=$PYTHON is Python $found, not $want; looking for Python $want" >&2
    else
      candidates+=("$PYTHON")
    fi
  fi
  if [ -n "$want" ]; then
    candidates+=("python$want")
  else
    candidates+=(python3.13 python3.12)
  fi
  local root
  root=$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")
  if [ -d "$root/versions" ]; then
    local v
    for v in $(ls "$root/versions" | sort -t. -k1,1nr -k2,2nr -k3,3nr); do
      case "$v" in
        "$want"*) candidates+=("$root/versions/$v/bin/python3") ;;
      esac
    done
  fi
  candidates+=(/usr/bin/python3.13 /usr/bin/python3.12 /usr/local/bin/python3.13 python3)
  local c check="import sys, venv, sysconfig; sys.exit(0 if sys.version_info >= (3, 12) else 1)"
  if [ -n "$want" ]; then
    check="import sys, venv; sys.exit(0 if '%d.%d' % sys.version_info[:2] == '$want' else 1)"
  fi
  for c in "${candidates[@]}"; do
    if "$c" -c "$check" >/dev/null 2>&1; then
      "$c" -c 'import sys; print(sys.executable)'
      return 0
    fi
  done
  echo "error: no working Python ${want:->= 3.12} found; set PYTHON to one" >&2
  return 1
}

# Installs the Debian packages given as arguments when any of them is missing.
ensure_debian_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing Debian packages: ${missing[*]}" >&2
  $sudo apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >&2
}

# The interpreter behind a Python or a virtual environment's Python: its base prefix and version.
base_interpreter() {
  "$1" -c 'import sys; print(sys.base_prefix, sys.version)' 2>/dev/null
}

# Succeeds when the virtual environment $2 works and was made from the interpreter $1.
venv_matches() {
  local py=$1 venv=$2
  [ -x "$venv/bin/python" ] && [ "$(base_interpreter "$venv/bin/python")" = "$(base_interpreter "$py")" ]
}

# Creates a virtual environment at $2 from the interpreter $1 with the build tools. An existing
# one is kept when it was made from $1, and remade (with a note) when it was made from another.
make_venv() {
  local py=$1 venv=$2
  if ! venv_matches "$py" "$venv"; then
    if [ -e "$venv" ]; then
      echo "note: $venv was not made from $py ($("$py" -V 2>&1)); making it again" >&2
    fi
    rm -rf "$venv"
    "$py" -m venv "$venv"
  fi
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip "cmake>=3.25" ninja
}

# A digest of everything a build of the distribution reads, to tell whether an installed build
# is up to date.
source_digest() {
  local paths=() p
  for p in CMakeLists.txt pyproject.toml README.md src stubs python; do
    if [ -e "$p" ]; then paths+=("$p"); fi
  done
  find "${paths[@]}" -type f | LC_ALL=C sort | xargs -d '\n' sha256sum | sha256sum | cut -d' ' -f1
}

# install_tablesim VERSION VENV EXTRAS [PIP_ARGS...]: finds Python (of minor VERSION, or the
# newest >= 3.12 when VERSION is empty), makes the virtual environment VENV, and installs tablesim
# into it with EXTRAS (for example "[test]") and any further pip arguments. Sets $venv to the
# environment's absolute path.
install_tablesim() {
  local version=$1 extras=$3
  venv=$2
  shift 3
  local py
  py=$(find_python "$version")
  make_venv "$py" "$venv"
  venv=$(cd "$venv" && pwd)
  echo "== Python: $("$venv/bin/python" -VV)"
  echo "== installing tablesim$extras into $venv"
  local digest
  digest=$(source_digest)
  rm -f "$venv/.tablesim-sources"
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
    "$venv/bin/python" -m pip install -q --disable-pip-version-check ".$extras" "$@"
  # What the installed build was made from, for install_tablesim_if_changed. Only a plain build
  # counts: one made with further pip arguments (a sanitized build, say) is not reused.
  if [ $# -eq 0 ]; then echo "$digest" >"$venv/.tablesim-sources"; fi
}

# install_tablesim_if_changed VERSION VENV EXTRAS: as install_tablesim, but keeps the module
# already installed in VENV when VENV was made from the interpreter that would be chosen and the
# sources have not changed since that install. (The extras are then not checked.)
install_tablesim_if_changed() {
  local version=$1 py
  venv=$2
  py=$(find_python "$version")
  if venv_matches "$py" "$venv" && [ -f "$venv/.tablesim-sources" ] \
    && [ "$(cat "$venv/.tablesim-sources")" = "$(source_digest)" ] \
    && "$venv/bin/python" -c 'import tablesim' >/dev/null 2>&1; then
    venv=$(cd "$venv" && pwd)
    echo "== tablesim in $venv is up to date with the sources ($("$venv/bin/python" -V))"
    return 0
  fi
  install_tablesim "$@"
}
