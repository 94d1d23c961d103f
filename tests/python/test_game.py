import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import table_helpers as snap
from conftest import seats
from tablesim import PyPokerEnvironment, PyPokerGame, PyPokerPlayerInfo


def _panic_of(call) -> BaseException:
    try:
        call()
    except Exception:  # noqa: BLE001 - it must not land here
        pytest.fail("an internal error was caught as an Exception")
    except BaseException as error:  # noqa: BLE001
        return error
    pytest.fail("no internal error was raised")


class TestWorkedThreeSeatHand:
    def test_after_creation(self, abc_game):
        env = snap.environment(abc_game.get_environment())
        hand = env.pop("current_player")[3]
        assert env == {
            "table_cards": [],
            "player_states": [("C", 90, 10), ("A", 80, 20)],
            "game_history": [[]],
            "pot": 30,
            "minimum_bet": 10,
            "expected_bet": 20,
        }
        assert len(hand) == 2 and all(len(card) == 2 for card in hand)
        assert snap.dealt(abc_game.get_environment().current_player)[:3] == ("B", 100, 0)
        assert snap.players(abc_game) == ([], [("B", 100), ("C", 90), ("A", 80)])
        assert abc_game.is_finished() is False

    def test_call_and_raise(self, abc_game):
        abc_game.advance("CALL")
        abc_game.advance("RAISE 10")
        env = snap.environment(abc_game.get_environment())
        assert env["current_player"][:3] == ("A", 80, 20)
        assert env["player_states"] == [("B", 80, 20), ("C", 70, 30)]
        assert env["game_history"] == [[("B", "CALL"), ("C", "RAISE 10")]]
        assert (env["pot"], env["expected_bet"], env["minimum_bet"]) == (70, 30, 10)

    def test_calls_close_the_round_and_deal_the_flop_then_the_turn(self, abc_game):
        for text in ["CALL", "RAISE 10", "CALL", "CALL", "CALL"]:
            abc_game.advance(text)
        env = snap.environment(abc_game.get_environment())
        assert len(env["table_cards"]) == 3
        assert env["current_player"][:3] == ("A", 70, 30)
        assert env["player_states"] == [("B", 70, 30), ("C", 70, 30)]
        assert env["game_history"][1] == [] and len(env["game_history"][0]) == 5
        assert (env["pot"], env["expected_bet"]) == (90, 30)
        flop = env["table_cards"]
        for _ in range(3):
            abc_game.advance("CALL")
        env = snap.environment(abc_game.get_environment())
        assert len(env["table_cards"]) == 4
        assert env["table_cards"][:3] == flop
        assert env["game_history"][1] == [("A", "CALL"), ("B", "CALL"), ("C", "CALL")]
        assert env["current_player"][0] == "A" and env["pot"] == 90

    def test_a_fold_removes_the_seat_from_every_view(self, abc_game):
        abc_game.advance("FOLD")
        env = abc_game.get_environment()
        assert env.current_player.player_id == "C"
        assert [p.player_id for p in env.player_states] == ["A"]
        assert snap.players(abc_game) == ([], [("C", 90), ("A", 80)])


def test_seed_zero_two_seats_calling_to_the_river():
    game = PyPokerGame(seats(100, 100), 10, 0)
    seen = {}
    boards = []
    while not game.is_finished():
        env = game.get_environment()
        seen[env.current_player.player_id] = env.current_player.hand
        boards.append(env.table_cards)
        game.advance("CALL")
    assert seen == {"A": ["SJ", "CQ"], "B": ["S2", "CK"]}
    assert boards[-1] == ["D3", "SQ", "SX", "CA", "S5"]
    assert {len(board) for board in boards} == {0, 3, 4, 5}
    in_hand, folded = snap.players(game)
    assert folded == []
    assert sorted(p[3] for p in in_hand) == [["S2", "CK"], ["SJ", "CQ"]]
    assert sum(p[1] for p in in_hand) == 200 and all(p[2] == 0 for p in in_hand)


def test_two_seats_fold_ends_the_hand():
    game = PyPokerGame(seats(100, 100), 10, 0)
    game.advance("FOLD")
    assert game.is_finished() is True
    assert snap.players(game) == ([("A", 110, 0, ["SJ", "CQ"])], [("B", 90)])
    with pytest.raises(ValueError, match=r"^Cannot get environment of finished game!$"):
        game.get_environment()
    before = snap.state(game)
    assert game.advance("CALL") is None
    assert game.advance("raise 1000") is None
    assert snap.state(game) == before
    with pytest.raises(ValueError, match=r"^Failed to parse action$"):
        game.advance("RAISE")


@pytest.mark.parametrize("text", ["", "   ", "RAISE", "CALL 10", "RAISES 5", "RAISE -7", "check"])
def test_unparsable_actions_change_nothing(abc_game, text):
    before = snap.state(abc_game)
    with pytest.raises(ValueError, match=r"^Failed to parse action$"):
        abc_game.advance(text)
    assert snap.state(abc_game) == before


def test_returned_objects_are_snapshots(abc_game):
    env = abc_game.get_environment()
    players_before = abc_game.get_players()
    frozen = snap.environment(env)
    for text in ["CALL", "RAISE 10", "CALL", "CALL", "CALL"]:
        abc_game.advance(text)
    assert snap.environment(env) == frozen
    assert [snap.info(p) for p in players_before[1]] == [("B", 100), ("C", 90), ("A", 80)]

    # every read builds new objects; changing them changes nothing in the snapshot
    assert env.current_player is not env.current_player
    assert snap.dealt(env.current_player) == snap.dealt(env.current_player)
    cards = env.current_player.hand
    cards.append("XX")
    env.table_cards.append("XX")
    env.game_history.append([])
    env.player_states.clear()
    assert snap.environment(env) == frozen


def test_equal_inputs_give_equal_games():
    def play(seed):
        game = PyPokerGame(seats(50, 80, 120, 200), 5, seed)
        states = []
        for text in ["CALL", "RAISE 5", "CALL", "FOLD", "CALL", "CALL", "RAISE 20", "CALL"] * 4:
            states.append(snap.state(game))
            game.advance(text)
        return states + [snap.state(game)]

    assert play(42) == play(42)
    assert play(42) != play(43)


class TestRefusedGames:
    @pytest.mark.parametrize(
        "players, minimum_bet, message",
        [
            (seats(*[100] * 24), 10, "at most 23 players"),
            (seats(*[2**64 - 1] * 24), 2**63, "at most 23 players"),  # checked first
            (seats(2**63, 2**63), 10, "balances add up to more than 18446744073709551615"),
            (seats(2**64 - 1, 1), 2**63, "balances add up to more than 18446744073709551615"),
            (seats(100, 100), 2**63, "minimum_bet must be at most 9223372036854775807"),
            ([], 2**64 - 1, "minimum_bet must be at most 9223372036854775807"),
        ],
    )
    def test_refused_before_dealing(self, players, minimum_bet, message):
        with pytest.raises(ValueError, match=message):
            PyPokerGame(players, minimum_bet, 1)

    @pytest.mark.parametrize(
        "players, minimum_bet",
        [
            (seats(*[1000] * 23), 10),
            (seats(2**64 - 2, 1), 2**63 - 1),
            (seats(2**63 - 1, 2**63 - 1, 1), 2**63 - 1),
            (seats(7), 10),
        ],
    )
    def test_limits_are_accepted(self, players, minimum_bet):
        game = PyPokerGame(players, minimum_bet, 1)
        assert game.is_finished() is False

    def test_twenty_three_seats_play_to_the_river(self):
        game = PyPokerGame(seats(*[1000] * 23), 10, 5)
        while not game.is_finished():
            last = game.get_environment()
            game.advance("CALL")
        assert len(last.table_cards) == 5
        in_hand, _ = game.get_players()
        cards = [card for p in in_hand for card in p.hand] + last.table_cards
        assert len(cards) == len(set(cards)) == 51


class TestInternalErrors:
    def test_is_a_base_exception_with_one_argument(self):
        error = _panic_of(lambda: PyPokerGame([], 10, 1))
        assert error.args == ("There should always be a next item",)
        assert type(error).__bases__ == (BaseException,)
        assert type(error).__name__ == "PanicException"
        assert type(error).__module__ != "tablesim"
        assert not hasattr(__import__("tablesim"), "PanicException")
        assert type(_panic_of(lambda: PyPokerGame((), 1, 2))) is type(error)

    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda g: g.get_environment(), "There must always be at least one player"),
            (lambda g: g.advance("CALL"), "There should always be a next item"),
            (lambda g: g.advance("RAISE 10"), "There should always be a next item"),
        ],
    )
    def test_game_keeps_its_state_and_stays_usable(self, single_seat_game, call, message):
        before = snap.players(single_seat_game)
        assert before == ([], [("A", 80)])
        for _ in range(2):  # the same call fails the same way from the same state
            assert _panic_of(lambda: call(single_seat_game)).args == (message,)
            assert single_seat_game.is_finished() is False
            assert snap.players(single_seat_game) == before
        with pytest.raises(ValueError, match="Failed to parse action"):
            single_seat_game.advance("nonsense")


class TestUseCount:
    """Every failing call gives its use back: the next call is never refused as overlapping."""

    @pytest.mark.parametrize(
        "fail",
        [
            lambda g: g.advance(5),
            lambda g: g.advance("RAISE"),
            lambda g: g.advance("\ud800"),
            lambda g: g.advance(),
            lambda g: g.get_environment(1),
        ],
    )
    def test_after_a_failed_call(self, abc_game, fail):
        with pytest.raises(Exception):
            fail(abc_game)
        abc_game.advance("CALL")
        assert abc_game.get_environment().current_player.player_id == "C"

    def test_after_internal_errors(self, single_seat_game):
        for call in [single_seat_game.get_environment, lambda: single_seat_game.advance("CALL")]:
            _panic_of(call)
        _panic_of(lambda: single_seat_game.advance("FOLD"))  # not "Already borrowed"
        _panic_of(single_seat_game.get_environment)  # not "Already mutably borrowed"

    def test_after_reading_a_finished_game(self):
        game = PyPokerGame(seats(10, 10), 1, 0)
        game.advance("FOLD")
        with pytest.raises(ValueError):
            game.get_environment()
        game.advance("CALL")
        assert game.is_finished()


def test_objects_outlive_their_game():
    game = PyPokerGame(seats(100, 100), 10, 0)
    env = game.get_environment()
    player = env.current_player
    del game
    assert isinstance(env, PyPokerEnvironment) and player.hand == ["S2", "CK"]
    assert env.game_history == [[]] and isinstance(PyPokerPlayerInfo("A", 1), PyPokerPlayerInfo)


ACTIONS = st.one_of(
    st.sampled_from(["CALL", "call", "FOLD"]),
    st.integers(0, 300).map(lambda amount: f"RAISE {amount}"),
)


@settings(max_examples=200, deadline=None)
@given(
    balances=st.lists(st.integers(0, 400), min_size=2, max_size=9),
    minimum_bet=st.integers(1, 30),
    seed=st.integers(0, 2**64 - 1),
    actions=st.lists(ACTIONS, max_size=80),
)
def test_random_hands_replay_and_keep_their_chips(balances, minimum_bet, seed, actions):
    def play():
        game = PyPokerGame(seats(*balances), minimum_bet, seed)
        states = [snap.state(game)]
        for text in actions:
            game.advance(text)
            states.append(snap.state(game))
        return game, states

    game, states = play()
    assert play()[1] == states
    for state in states:
        if state["finished"]:
            break
        env = state["environment"]
        in_hand = [env["current_player"][:3]] + env["player_states"]
        assert sorted(p[:2] for p in in_hand) == sorted(state["players"][1])
        assert all(p[2] <= env["expected_bet"] for p in in_hand)
        cards = env["current_player"][3] + env["table_cards"]
        assert len(set(cards)) == len(cards) and len(env["table_cards"]) in (0, 3, 4, 5)
        assert len(env["game_history"]) == [0, 3, 4, 5].index(len(env["table_cards"])) + 1
    if game.is_finished():
        in_hand, folded = snap.players(game)
        assert len(in_hand) + len(folded) == len(balances)
        assert all(p[2] == 0 for p in in_hand)
        # A split pot rounds each share down: at most one chip per winner leaves the game.
        left = sum(p[1] for p in in_hand) + sum(p[1] for p in folded)
        assert sum(balances) - len(in_hand) < left <= sum(balances)
