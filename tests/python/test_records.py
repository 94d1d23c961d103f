"""Records of tablesim hands: made from finished games and from Tables, replayed exactly,
written as PHH and read back, alone and as a directory stream.

Set TABLESIM_RECORDS_HANDS (for example 20000) for a long run of the random hands."""

import dataclasses
import os
import random

import pytest

from tablesim import PyPokerGame, PyPokerPlayerInfo
from tablesim_rl.records import HandRecord, ReplayError, replay


def play(rng: random.Random, players, minimum_bet: int, seed: int):
    """Plays a random hand, with texts a caller might send: any case, raises too small or too
    large (applied as folds), and one text after the end (ignored by the game)."""
    game = PyPokerGame(players, minimum_bet, seed)
    texts = []
    while not game.is_finished():
        roll = rng.random()
        if roll < 0.15:
            text = rng.choice(["FOLD", "fold"])
        elif roll < 0.4:
            text = f"raise {rng.choice([0, minimum_bet, 2 * minimum_bet + 1, 150, 10**6])}"
        else:
            text = rng.choice(["CALL", "call", "  Call "])
        texts.append(text)
        game.advance(text)
    texts.append("CALL")
    return game, texts


def random_records(count: int, seed: int = 1):
    rng = random.Random(seed)
    for _ in range(count):
        seats = rng.randint(2, 9)
        # Empty and repeated identifiers: seats are told apart by position only.
        players = [PyPokerPlayerInfo(rng.choice(["a", "b", ""]), rng.choice([0, 5, 50, 200]))
                   for _ in range(seats)]
        minimum_bet, hand_seed = rng.choice([0, 1, 5, 10]), rng.getrandbits(64)
        game, texts = play(rng, players, minimum_bet, hand_seed)
        yield HandRecord.from_game(game, players, minimum_bet, hand_seed, texts)


@pytest.fixture(scope="module")
def records():
    # TABLESIM_RECORDS_HANDS (for example 20000) makes a long development run of the test below.
    return list(random_records(int(os.environ.get("TABLESIM_RECORDS_HANDS", "300"))))


def test_records_of_random_hands_replay_and_round_trip(records):
    tomli_w = pytest.importorskip("tomli_w")
    del tomli_w
    from tablesim_rl.records import from_phh, to_phh

    for record in records:
        replay(record)
        assert HandRecord.from_dict(record.to_dict()) == record
        assert from_phh(to_phh(record)) == record


def test_worked_hand_seed_0():
    """Two seats that only call, seed 0: the deal is known, so is every line of the file."""
    players = [PyPokerPlayerInfo("alice", 100), PyPokerPlayerInfo("bob", 100)]
    game = PyPokerGame(players, 10, 0)
    texts = []
    while not game.is_finished():
        texts.append("CALL")
        game.advance("CALL")
    record = HandRecord.from_game(game, players, 10, 0, texts)
    assert record.hole_cards == (("SJ", "CQ"), ("S2", "CK"))
    assert record.board == ("D3", "SQ", "SX", "CA", "S5")
    assert record.actions == ("CALL",) * len(texts)
    assert sum(record.finishing_stacks) == 200

    pytest.importorskip("tomli_w")
    import tomllib

    from tablesim_rl.records import to_phh

    phh = tomllib.loads(to_phh(record))
    assert phh["_rules"] == "tablesim" and phh["_seed"] == 0
    assert phh["blinds_or_straddles"] == [20, 10] and phh["min_bet"] == 10
    assert phh["players"] == ["alice", "bob"]
    lines = phh["actions"]
    assert lines[:2] == ["d dh p1 JsQc", "d dh p2 2sKc"]
    assert [line for line in lines if line.startswith("d db")] == [
        "d db 3dQsTs", "d db Ac", "d db 5s"]
    # Seat 1 (p2) calls preflop and closes the round; seat 0 (p1) opens the flop.
    assert lines[2:5] == ["p2 cc", "d db 3dQsTs", "p1 cc"]
    assert lines[-2:] == ["p1 sm JsQc", "p2 sm 2sKc"]


def test_raise_lines_carry_the_bet_level_and_read_back_as_raise_by():
    players = [PyPokerPlayerInfo(p, 100) for p in "ABC"]
    game = PyPokerGame(players, 10, 7)
    texts = ["CALL", "RAISE 10", "RAISE 25", "FOLD", "FOLD"]  # level 20 -> 30 -> 55
    for text in texts:
        game.advance(text)
    assert game.is_finished()
    record = HandRecord.from_game(game, players, 10, 7, texts)
    pytest.importorskip("tomli_w")
    import tomllib

    from tablesim_rl.records import from_phh, to_phh

    text = to_phh(record)
    assert tomllib.loads(text)["actions"][3:] == ["p2 cc", "p3 cbr 30", "p1 cbr 55", "p2 f",
                                                  "p3 f"]
    assert from_phh(text).actions == tuple(texts)


def test_from_game_records_what_the_game_applied():
    players = [PyPokerPlayerInfo("A", 100), PyPokerPlayerInfo("B", 100)]
    game = PyPokerGame(players, 10, 3)
    texts = ["raise 500", "call"]  # B cannot afford 500: the game folds B and the hand ends
    for text in texts:
        game.advance(text)
    record = HandRecord.from_game(game, players, 10, 3, texts)
    assert record.actions == ("FOLD",)
    assert record.finishing_stacks == (110, 90)


@pytest.mark.parametrize("change, message", [
    (dict(seed=1), "dealt"),
    (dict(finishing_stacks="bump"), "finished with"),
    (dict(actions="drop last"), "not finished"),
    (dict(actions="append"), "ended before action"),
    (dict(actions="raise first"), "action 0"),
    (dict(board="swap"), "board"),
    (dict(hole_cards="swap"), "dealt"),
])
def test_replay_names_the_first_difference(records, change, message):
    record = next(r for r in records if len(r.board) == 5 and len(r.actions) > 2
                  and r.actions[0] == "CALL")
    [(field, how)] = change.items()
    value = getattr(record, field)
    if how == "bump":
        value = (value[0] + 1,) + value[1:]
    elif how == "drop last":
        value = value[:-1]
    elif how == "append":
        value = value + ("CALL",)
    elif how == "raise first":
        value = ("RAISE 1000000000",) + value[1:]
    elif how == "swap" and field == "board":
        value = value[::-1]
    elif how == "swap":
        value = ((value[0][1], value[0][0]),) + value[1:]
    else:
        value = how
    with pytest.raises(ReplayError, match=message):
        replay(dataclasses.replace(record, **{field: value}))


def test_from_game_refuses_what_does_not_match():
    players = [PyPokerPlayerInfo("A", 100), PyPokerPlayerInfo("B", 100)]
    game = PyPokerGame(players, 10, 5)
    with pytest.raises(ValueError, match="not finished"):
        HandRecord.from_game(game, players, 10, 5, [])
    game.advance("FOLD")
    with pytest.raises(ValueError, match="does not parse"):
        HandRecord.from_game(game, players, 10, 5, ["RAISE"])
    with pytest.raises(ValueError, match="do not finish"):
        HandRecord.from_game(game, players, 10, 5, ["CALL"])
    with pytest.raises(ValueError, match="outcome differs"):
        HandRecord.from_game(game, players, 20, 5, ["FOLD"])
    assert HandRecord.from_game(game, players, 10, 5, ["FOLD"]).finishing_stacks == (110, 90)


GOOD = dict(rules="tablesim", players=("a", "b"), starting_stacks=(100, 100),
            hole_cards=(("SA", "SK"), ("HA", "HK")), board=(), actions=("FOLD",),
            finishing_stacks=(110, 90), seed=1, minimum_bet=10)


@pytest.mark.parametrize("change, error, message", [
    (dict(rules="limit"), ValueError, "'limit'"),
    (dict(starting_stacks=(100,)), ValueError, "at least 2 seats"),
    (dict(starting_stacks=(100, -1)), ValueError, r"starting_stacks\[1\].*-1"),
    (dict(starting_stacks=(100, 2**64)), ValueError, str(2**64)),
    (dict(starting_stacks=(100, 1.5)), TypeError, "float"),
    (dict(finishing_stacks=(1, 2, 3)), ValueError, "2 entries.*got 3"),
    (dict(hole_cards=(("SA", "10H"), ("HA", "HK"))), ValueError, "'10H'"),
    (dict(hole_cards=(("SA", "SK"), ("SA", "HK"))), ValueError, "dealt twice: SA"),
    (dict(board=("D2", "D3")), ValueError, "0, 3, 4 or 5"),
    (dict(actions=("RAISE 007",)), ValueError, "'RAISE 007'"),
    (dict(actions=("check",)), ValueError, "'check'"),
    (dict(seed=None), ValueError, "seed"),
    (dict(players="ab"), TypeError, "sequence"),
    (dict(rules="nlhe", minimum_bet=None), ValueError, "blinds"),
    (dict(rules="nlhe", minimum_bet=None, blinds=(1, 2), actions=((2, "cc", 0),)), ValueError,
     "seat 2"),
])
def test_record_refuses_bad_values(change, error, message):
    with pytest.raises(error, match=message):
        HandRecord(**{**GOOD, **change})


def test_from_dict_takes_the_tables_layout_and_refuses_unknown_keys():
    data = {"rules": "tablesim", "table": 3, "hand": 7, "seed": 1,
            "players": [("p0", 100), ("p1", 100)], "minimum_bet": 10,
            "hole_cards": [["SA", "SK"], ["HA", "HK"]], "board": [], "actions": ["FOLD"],
            "final_balances": [110, 90]}
    record = HandRecord.from_dict(data)
    assert (record.table, record.hand, record.players) == (3, 7, ("p0", "p1"))
    assert record.to_dict()["players"] == [("p0", 100), ("p1", 100)]
    with pytest.raises(ValueError, match="'extra'"):
        HandRecord.from_dict({**data, "extra": 1})


def test_tables_records_replay():
    np = pytest.importorskip("numpy")
    tablesim_rl = pytest.importorskip("tablesim_rl")
    try:
        Tables = tablesim_rl.Tables
    except (AttributeError, ImportError):
        pytest.skip("tablesim_rl.Tables is not built")
    tables = Tables(4, 3, stack=[50, 100, 20], minimum_bet=2, seed=11, record=True)
    tables.reset()
    rng = np.random.default_rng(0)
    for _ in range(300):
        choices = [rng.choice(np.flatnonzero(mask)) for mask in tables.masks]
        tables.step(np.array(choices, dtype=np.int64))
    dicts = tables.take_records()
    assert dicts and tables.take_records() == []
    for data in dicts:
        replay(HandRecord.from_dict(data))


def worked_phh() -> dict:
    """The PHH table of a short hand: seed 5, B (first to act) folds preflop."""
    players = [PyPokerPlayerInfo("A", 100), PyPokerPlayerInfo("B", 100)]
    game = PyPokerGame(players, 10, 5)
    game.advance("FOLD")
    import tomllib

    from tablesim_rl.records import to_phh

    return tomllib.loads(to_phh(HandRecord.from_game(game, players, 10, 5, ["FOLD"])))


@pytest.mark.parametrize("change, message", [
    (lambda t: "variant = ", "not valid TOML"),
    (lambda t: {**t, "variant": "FT"}, "'FT'"),
    (lambda t: {**t, "_rules": "omaha"}, "'omaha'"),
    (lambda t: {k: v for k, v in t.items() if k != "_seed"}, "_seed"),
    (lambda t: {**t, "finishing_stacks": [100, 100]}, r"finishing_stacks says \[100, 100\]"),
    (lambda t: {**t, "actions": t["actions"][:2] + ["p1 f"]}, "by p1, but p2 is to act"),
    (lambda t: {**t, "actions": t["actions"] + ["p1 cc"]}, "over before move 1"),
    (lambda t: {**t, "actions": ["d dh p1 ????"] + t["actions"][1:]}, "unknown cards"),
    (lambda t: {**t, "actions": ["d dh p1 AsAs"] + t["actions"][1:]}, "differ from the deal"),
    (lambda t: {**t, "actions": t["actions"][1:]}, "no hole cards dealt to p1"),
    (lambda t: {**t, "actions": t["actions"] + ["p9 cc"]}, "'p9' is not a player"),
    (lambda t: {**t, "actions": t["actions"] + ["p1 sd"]}, "not an action"),
    (lambda t: {**t, "blinds_or_straddles": [5, 5]}, "blinds_or_straddles"),
])
def test_from_phh_names_what_the_file_gets_wrong(change, message):
    pytest.importorskip("tomli_w")
    import tomli_w

    from tablesim_rl.records import from_phh

    changed = change(worked_phh())
    text = changed if isinstance(changed, str) else tomli_w.dumps(changed)
    with pytest.raises(ValueError, match=message):
        from_phh(text)


def test_record_stream_round_trip(records, tmp_path):
    pytest.importorskip("tomli_w")
    from tablesim_rl.records import read_records, write_records

    chosen = records[:25]
    assert write_records(iter(chosen), tmp_path / "out", hands_per_file=10) == 25
    files = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert files == ["records-00000.phhs", "records-00001.phhs", "records-00002.phhs"]
    assert list(read_records(tmp_path / "out")) == chosen
    assert list(read_records(tmp_path / "out" / files[2])) == chosen[20:]

    before = (tmp_path / "out" / files[0]).read_text()
    with pytest.raises(FileExistsError, match="records-00000.phhs"):
        write_records(chosen, tmp_path / "out")
    assert (tmp_path / "out" / files[0]).read_text() == before
    assert write_records(chosen[:1], tmp_path / "out", prefix="more") == 1

    (tmp_path / "out" / "zz.phh").write_text("variant = 'NT'\nstarting_stacks = 3\n")
    with pytest.raises(ValueError, match="zz.phh"):
        list(read_records(tmp_path / "out"))
    with pytest.raises(FileNotFoundError):
        list(read_records(tmp_path / "missing"))
