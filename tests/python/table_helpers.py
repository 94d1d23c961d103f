"""Plain-data snapshots of tablesim objects, for comparing states by value."""

from hand_model import outcome
from tablesim import (
    PyPokerDealtPlayer,
    PyPokerEnvironment,
    PyPokerGame,
    PyPokerPlayerInfo,
)


def dealt(player: PyPokerDealtPlayer) -> tuple:
    return (player.player_id, player.remaining_balance, player.committed_balance, player.hand)


def info(player: PyPokerPlayerInfo) -> tuple:
    return (player.player_id, player.balance)


def environment(env: PyPokerEnvironment) -> dict:
    return {
        "table_cards": env.table_cards,
        "current_player": dealt(env.current_player),
        "player_states": [
            (p.player_id, p.remaining_balance, p.committed_balance) for p in env.player_states
        ],
        "game_history": [[(h.player_id, h.action) for h in rnd] for rnd in env.game_history],
        "pot": env.pot,
        "minimum_bet": env.minimum_bet,
        "expected_bet": env.expected_bet,
    }


def players(game: PyPokerGame) -> tuple[list, list]:
    in_hand, settled = game.get_players()
    return [dealt(p) for p in in_hand], [info(p) for p in settled]


def state(game: PyPokerGame) -> dict:
    """Everything a caller can read from `game` without changing it."""
    finished = game.is_finished()
    return {
        "finished": finished,
        "environment": None if finished else environment(game.get_environment()),
        "players": players(game),
    }


def observed(game: PyPokerGame) -> dict:
    """Everything a caller can read from `game`, with a refused read as (exception name, args)."""
    return {
        "finished": game.is_finished(),
        "environment": outcome(lambda: environment(game.get_environment())),
        "players": players(game),
    }
