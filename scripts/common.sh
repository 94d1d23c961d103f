# Shared by the scripts in this folder; source it, don't run it.

# Prints the path of a working Python >= 3.12: $PYTHON if set, else python3.13, python3.12,
# the pyenv-installed versions (newest first; pyenv's shims fail for versions that are not
# selected, so each candidate is tried, not trusted) and python3.
find_python() {
  local want=${1:-}
  local candidates=()
  if [ -n "${PYTHON:-}" ]; then candidates+=("$PYTHON"); fi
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

# Creates (once) a virtual environment at $2 from the interpreter $1 with the build tools.
make_venv() {
  local py=$1 venv=$2
  if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys' >/dev/null 2>&1; then
    rm -rf "$venv"
    "$py" -m venv "$venv"
  fi
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip "cmake>=3.25" ninja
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
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
    "$venv/bin/python" -m pip install -q --disable-pip-version-check ".$extras" "$@"
}
