"""tablesim_rl.Tables against the engine as a caller drives it, across thread counts and inputs."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import tablesim
from tablesim import PyPokerGame, PyPokerPlayerInfo
from tablesim_rl import ActionSet, hand_seed, legal_actions

np = pytest.importorskip("numpy")
from tablesim_rl import Tables  # noqa: E402


def random_legal(tables: Tables, rng, skip: float = 0.0):
    """One uniformly drawn legal action per table; a fraction `skip` of tables get -1."""
    weights = rng.random(tables.masks.shape) * tables.masks
    actions = weights.argmax(axis=1)
    actions[rng.random(tables.num_tables) < skip] = -1
    return actions


def play(tables: Tables, steps: int, seed: int = 0, skip: float = 0.0) -> list[dict]:
    """Steps with random legal actions; returns per-step copies of every array."""
    rng = np.random.default_rng(seed)
    trace = []
    for _ in range(steps):
        tables.step(random_legal(tables, rng, skip))
        trace.append({name: getattr(tables, name).copy()
                      for name in ("observations", "masks", "actors", "rewards", "dones")})
    return trace


def replay(record: dict) -> None:
    """Plays a record through tablesim.PyPokerGame and checks it hand for hand."""
    game = PyPokerGame([PyPokerPlayerInfo(p, b) for p, b in record["players"]],
                       record["minimum_bet"], record["seed"])
    actions = record["actions"]
    for i, text in enumerate(actions):
        assert not game.is_finished()
        if i == len(actions) - 1:
            env = game.get_environment()
            assert [h.action for r in env.game_history for h in r] == actions[:-1]
            assert env.table_cards == record["board"]
        game.advance(text)
    assert game.is_finished()
    in_hand, folded = game.get_players()
    balances = {p.player_id: p.remaining_balance for p in in_hand}
    balances.update((p.player_id, p.balance) for p in folded)
    assert [balances[p] for p, _ in record["players"]] == record["final_balances"]
    for p in in_hand:
        seat = [pid for pid, _ in record["players"]].index(p.player_id)
        assert p.hand == record["hole_cards"][seat]


@pytest.mark.parametrize("seats, stack, minimum_bet, raw_units", [
    (6, 200, 1, False),
    (2, [30, 7], 2, False),
    (3, [0, 5, 50], 0, False),
    (9, 60, 3, True),
])
def test_records_replay_through_the_engine(seats, stack, minimum_bet, raw_units):
    tables = Tables(64, seats, stack, minimum_bet, seed=seats, record=True, raw_units=raw_units)
    start = list(tables.stacks)
    reward_totals = np.zeros((64, seats), dtype=np.int64)
    for step in play(tables, 400, skip=0.1):
        reward_totals += step["rewards"]
        for t in np.flatnonzero(step["dones"]):
            # a finished hand loses at most a split remainder: under one chip per seat
            assert -seats < step["rewards"][t].sum() <= 0
    records = tables.take_records()
    assert len(records) > 500
    assert [(r["table"], r["hand"]) for r in records] == sorted((r["table"], r["hand"])
                                                                  for r in records)
    for record in records:
        assert record["seed"] == hand_seed(tables.seed, record["table"], record["hand"])
        assert [b for _, b in record["players"]] == start
        replay(record)
    # every hand's rewards are its final balances minus its starting ones, by seat
    for t in range(64):
        mine = [r for r in records if r["table"] == t]
        expected = np.sum([np.subtract(r["final_balances"], start) for r in mine], axis=0)
        assert list(reward_totals[t]) == list(expected)
    assert tables.take_records() == []


def test_thread_count_does_not_change_results():
    runs = []
    for threads in (1, 2, 3):
        # threads take runs of 32 tables: 101 makes several runs and a short last one
        tables = Tables(101, 4, [50, 80, 20, 5], 2, seed=9, threads=threads, record=True)
        runs.append((play(tables, 120, skip=0.2), tables.take_records()))
    for other in runs[1:]:
        assert other[1] == runs[0][1]
        for a, b in zip(other[0], runs[0][0]):
            for name in a:
                np.testing.assert_array_equal(a[name], b[name])


def test_chosen_texts_are_applied_as_chosen():
    """The text of every chosen index is what the engine records: no raise becomes a fold."""
    tables = Tables(8, 5, [40, 3, 100, 12, 0], 1, seed=4, record=True,
                    raise_fractions=(0.25, 0.5, 1.0, 3.0), fold_when_free=True)
    rng = np.random.default_rng(1)
    hands: dict[int, list[list[str]]] = {t: [[]] for t in range(8)}
    for _ in range(300):
        actions = random_legal(tables, rng)
        for t, a in enumerate(actions):
            hands[t][-1].append(tables.action_text(t, int(a)))
        tables.step(actions)
        for t in np.flatnonzero(tables.dones):
            hands[t].append([])
    records = tables.take_records()
    assert any("RAISE" in a for r in records for a in r["actions"])
    for t in range(8):
        assert [r["actions"] for r in records if r["table"] == t] == hands[t][:-1]


@pytest.mark.parametrize("actions, error, words", [
    (np.ones(6, dtype=np.float64), TypeError, "float64"),
    (np.ones(6, dtype=np.bool_), TypeError, "bool"),
    (np.ones(7, dtype=np.int64), ValueError, "shape (6,) (one per table), got (7,)"),
    (np.ones((6, 1), dtype=np.int64), ValueError, "got (6, 1)"),
    ([1, 1, 1.5, 1, 1, 1], TypeError, "float64"),
    ("111111", TypeError, "<U6"),
    (np.array([1, 1, 1, 6, 1, 1]), ValueError, "table 3: action 6 is out of range"),
    (np.array([1, -2, 1, 1, 1, 1]), ValueError, "table 1: action -2 is out of range"),
    (np.array([1, 1, 1, 1, 1, 2**63], dtype=np.uint64), ValueError, "table 5"),
    (np.array([1, 1, 0, 1, 1, 1], dtype=np.int8), ValueError, "table 2: action 0 is masked"),
])
def test_bad_actions_are_refused_and_change_nothing(actions, error, words):
    # Table 2 plays one CALL first: heads-up, that ends the preflop round and nothing is owed.
    tables, twin = (Tables(6, 2, 20, seed=1, record=True) for _ in range(2))
    first = np.array([-1, -1, 1, -1, -1, -1])
    for t in (tables, twin):
        t.step(first)
    before = {name: getattr(tables, name).copy() for name in ("observations", "masks", "actors")}
    with pytest.raises(error) as caught:
        tables.step(actions)
    assert words in str(caught.value)
    for name, value in before.items():
        np.testing.assert_array_equal(getattr(tables, name), value)
    # both go on identically
    assert play(tables, 40, seed=3)[-1]["observations"].tobytes() == \
        play(twin, 40, seed=3)[-1]["observations"].tobytes()
    assert tables.take_records() == twin.take_records()


def test_lists_and_numpy_values_are_accepted():
    tables = Tables(3, 2, np.array([10, 20]), np.int64(2), np.uint64(5))
    tables.step([1, -1, 1])
    assert not tables.dones.any()
    tables.start_hand(0, np.array([7, 9]), np.uint64(3))
    assert tables.stacks == (10, 20)


def advance_all(players, minimum_bet, seed, texts):
    game = PyPokerGame([PyPokerPlayerInfo(f"p{i}", b) for i, b in enumerate(players)],
                       minimum_bet, seed)
    for text in texts:
        game.advance(text)
    return game


def test_legal_actions_match_brute_force():
    """Every RAISE n from 0 to stack + 2 applies as a raise exactly inside the legal range."""
    rng = np.random.default_rng(5)
    checked = 0
    for case in range(40):
        players = [int(b) for b in rng.integers(0, 9, size=int(rng.integers(2, 4)))]
        minimum_bet, seed = int(rng.integers(0, 3)), case
        prefix: list[str] = []
        game = advance_all(players, minimum_bet, seed, prefix)
        while not game.is_finished():
            env = game.get_environment()
            legal = legal_actions(env)
            assert legal.to_call == min(env.expected_bet - env.current_player.committed_balance,
                                        env.current_player.remaining_balance)
            for n in range(env.current_player.remaining_balance + 3):
                probe = advance_all(players, minimum_bet, seed, prefix + [f"RAISE {n}"])
                history = (probe.get_environment().game_history if not probe.is_finished()
                           else None)
                raised = legal.can_raise and legal.min_raise <= n <= legal.max_raise
                if history is not None:
                    last = [h.action for r in history for h in r][len(prefix)]
                    assert (last == f"RAISE {n}") == raised, (players, prefix, n, legal)
                    checked += 1
            prefix.append(["CALL", "FOLD", f"RAISE {legal.min_raise}"][
                int(rng.integers(0, 3 if legal.can_raise else 2))])
            game = advance_all(players, minimum_bet, seed, prefix)
    assert checked > 300


def test_action_set_on_an_environment_matches_tables():
    """The two paths (a PyPokerEnvironment and the batch) give the same texts and masks."""
    action_set = ActionSet((0.3, 1.5))
    tables = Tables(1, 4, [30, 9, 60, 2], 2, seed=8, raise_fractions=(0.3, 1.5), record=True)
    rng = np.random.default_rng(2)
    hands_done = 0
    game = PyPokerGame([PyPokerPlayerInfo(f"p{i}", b) for i, b in enumerate(tables.stacks)], 2,
                       hand_seed(8, 0, 0))
    while hands_done < 30:
        env = game.get_environment()
        texts = action_set.texts(env)
        assert [t is not None for t in texts] == list(tables.masks[0])
        assert texts == [tables.action_text(0, i) if tables.masks[0, i] else None
                         for i in range(tables.num_actions)]
        assert tables.legal(0) == legal_actions(env)
        choice = int(random_legal(tables, rng)[0])
        game.advance(texts[choice])
        tables.step(np.array([choice]))
        if tables.dones[0]:
            assert game.is_finished()
            hands_done += 1
            game = PyPokerGame([PyPokerPlayerInfo(f"p{i}", b)
                                for i, b in enumerate(tables.stacks)], 2,
                               hand_seed(8, 0, hands_done))


@pytest.mark.parametrize("kwargs, error, words", [
    (dict(num_tables=0), ValueError, "num_tables must be at least 1, got 0"),
    (dict(seats=1), ValueError, "seats must be from 2 to 23, got 1"),
    (dict(seats=24), ValueError, "got 24"),
    (dict(stack=-1), ValueError, "got -1"),
    (dict(stack=[1, 2, 3]), ValueError, "one per seat"),
    (dict(stack=[2**62, 2**62]), ValueError, "overflow int64"),
    (dict(stack=1.5), TypeError, "float"),
    (dict(minimum_bet=2**63), ValueError, str(2**63)),
    (dict(seed=2**64), ValueError, str(2**64)),
    (dict(threads=0), ValueError, "threads must be from 1 to 1024, got 0"),
    (dict(raise_fractions=(0.5, float("nan"))), ValueError, "nan"),
    (dict(raise_fractions=(0.0,)), ValueError, "0.0"),
    (dict(raise_fractions=(1.0,) * 30), ValueError, "at most 29"),
])
def test_bad_configuration_is_refused(kwargs, error, words):
    args = dict(num_tables=2, seats=2) | kwargs
    with pytest.raises(error, match=None) as caught:
        Tables(**args)
    assert words in str(caught.value)


def test_start_hand_maps_hand_seats_to_table_seats():
    tables = Tables(2, 5, 100, 10, record=True)
    # three seats sitting at table seats 4, 0 and 2; hand seat 1 (table seat 0) acts first
    tables.start_hand(1, [100, 50, 30], seed=77, table_seats=[4, 0, 2])
    assert tables.actors[1] == 0
    layout = tables.layout
    obs = tables.observations[1]
    assert obs[layout["seat_count"]] == 3 and obs[layout["position"]] == 1
    assert list(obs[layout["seats"]]) == [5, 0, 0, 0, 2, 1, 0, 0, 8, 2, 0, 0] + [0] * 8
    np.testing.assert_array_equal(tables.observe(1, 0), obs)
    with pytest.raises(ValueError, match="seat 1 of table 1 is not dealt"):
        tables.observe(1, 1)
    with pytest.raises(IndexError, match="table 2"):
        tables.observe(2, 0)
    # the default placement goes round the table from first_seat
    tables.start_hand(0, [10, 20, 30], seed=5, first_seat=3)
    assert tables.actors[0] == 4
    while not tables.dones[1]:
        actions = np.full(2, -1)
        actions[1] = 0 if tables.masks[1, 0] else 1
        tables.step(actions)
    record = tables.take_records()[0]
    assert [p for p, _ in record["players"]] == ["p4", "p0", "p2"]
    assert record["seed"] == 77
    rewards = tables.rewards[1]
    assert rewards[1] == rewards[3] == 0
    assert [rewards[4], rewards[0], rewards[2]] == [
        f - s for f, s in zip(record["final_balances"], [100, 50, 30])]
    replay(record)
    # back to the configured hand: all five seats at 100
    assert tables.observations[1][layout["seat_count"]] == 5


@pytest.mark.parametrize("call, words", [
    (lambda t: t.start_hand(0, [10], 1), "2 to 3 balances"),
    (lambda t: t.start_hand(0, [10, 10], 1, table_seats=[1, 1]), "distinct"),
    (lambda t: t.start_hand(0, [10, 10], 1, table_seats=[0, 3]), "distinct seats from 0 to 2"),
    (lambda t: t.start_hand(0, [2**63, 1], 1), "overflow int64"),
    (lambda t: t.start_hand(0, [10, 10], 1, first_seat=3), "first_seat"),
    (lambda t: t.action_text(0, 9), "out of range"),
    (lambda t: t.observe(0, 0, out=np.zeros(3, np.float32)), "expected"),
    (lambda t: t.observe(0, 0, out=np.zeros(t.obs_size, np.float64)), "item type"),
])
def test_bad_calls_are_refused(call, words):
    tables = Tables(1, 3)
    before = tables.observations.copy()
    with pytest.raises((ValueError, IndexError, TypeError)) as caught:
        call(tables)
    assert words in str(caught.value)
    np.testing.assert_array_equal(tables.observations, before)


def test_reset_replays_the_same_hands():
    tables = Tables(3, 3, seed=12, record=True)
    first = play(tables, 30)
    tables.reset()
    assert play(tables, 30)[-1]["observations"].tobytes() == first[-1]["observations"].tobytes()
    tables.reset(seed=13)
    assert tables.seed == 13
    records = tables.take_records()
    assert records and records[0]["seed"] == hand_seed(12, records[0]["table"], 0)


def test_package_imports_without_optional_dependencies():
    code = (
        "import sys\n"
        "for name in ('numpy', 'gymnasium', 'pettingzoo'):\n"
        "    sys.modules[name] = None\n"
        "import tablesim, tablesim_rl\n"
        "from tablesim_rl import legal_actions, ActionSet, observation_layout\n"
        "game = tablesim.PyPokerGame([tablesim.PyPokerPlayerInfo('a', 10),"
        " tablesim.PyPokerPlayerInfo('b', 10)], 1, 0)\n"
        "print(legal_actions(game.get_environment()), ActionSet().texts(game.get_environment()))\n"
        "try:\n"
        "    tablesim_rl.Tables(1, 2)\n"
        "except ImportError as error:\n"
        "    print('ImportError', error)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert "LegalActions(to_call=1, can_raise=True, min_raise=1, max_raise=8)" in out
    assert "['FOLD', 'CALL', 'RAISE 1', 'RAISE 3', 'RAISE 6', 'RAISE 8']" in out
    assert "ImportError" in out and "tablesim[rl]" in out


def test_calls_from_another_thread_during_a_step_are_refused():
    import threading

    tables = Tables(20000, 6, threads=2)
    errors: list[BaseException] = []
    stop = threading.Event()

    def poke():
        while not stop.is_set():
            for call in (lambda: tables.legal(0), lambda: tables.observe(0, 0),
                         lambda: tables.step(np.full(20000, -1))):
                try:
                    call()
                except RuntimeError as error:
                    errors.append(error)

    thread = threading.Thread(target=poke)
    thread.start()
    try:
        for _ in range(30):
            tables.step(np.ones(20000, dtype=np.int64))
    except RuntimeError as error:  # the other thread may hold the table too
        errors.append(error)
    finally:
        stop.set()
        thread.join()
    assert errors and all("in use by another thread" in str(e) for e in errors)


def test_arrays_cannot_be_rebound():
    tables = Tables(2, 2)
    with pytest.raises(AttributeError):
        tables.observations = np.zeros_like(tables.observations)


@pytest.mark.skipif(not os.environ.get("TABLESIM_LONG_RUN"),
                    reason="long development run: set TABLESIM_LONG_RUN=1")
def test_long_run_replays_100000_hands():
    """100,000 hands at 6 seats, 2 threads, every one replayed through PyPokerGame."""
    tables = Tables(256, 6, [200, 150, 90, 300, 5, 60], 2, seed=2026, threads=2, record=True)
    rng = np.random.default_rng(2026)
    replayed = 0
    while replayed < 100_000:
        tables.step(random_legal(tables, rng, skip=0.05))
        for t in np.flatnonzero(tables.dones):
            assert -6 < tables.rewards[t].sum() <= 0
        for record in tables.take_records():
            replay(record)
            replayed += 1
    print(f"{replayed} hands replayed")


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_a_forked_process_steps_without_the_parents_threads():
    """A forked child has none of the pool's threads: stepping there must not wait for them."""
    import multiprocessing

    tables = Tables(8, 3, seed=6, threads=3, record=True)
    twin = Tables(8, 3, seed=6, threads=1, record=True)
    play(twin, 50, seed=1)
    expected = twin.observations.tobytes()

    def child(queue):
        play(tables, 50, seed=1)
        queue.put(tables.observations.tobytes())

    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    process = context.Process(target=child, args=(queue,))
    process.start()
    try:
        assert queue.get(timeout=60) == expected
    finally:
        process.join(timeout=10)
        if process.is_alive():
            process.kill()
    assert process.exitcode == 0
