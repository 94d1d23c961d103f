"""The PettingZoo and Gymnasium environments of tablesim_rl, checked with the ecosystem's own
API checkers and against the engine's results."""

import copy
import gc
import warnings
import weakref

import pytest

np = pytest.importorskip("numpy")
gymnasium = pytest.importorskip("gymnasium")
pettingzoo = pytest.importorskip("pettingzoo")

from gymnasium.utils.env_checker import check_env  # noqa: E402
from pettingzoo.test import api_test, seed_test  # noqa: E402

import tablesim_rl  # noqa: E402
from tablesim_rl.gymnasium_env import calling_policy, random_policy  # noqa: E402


def fold_when_facing_a_bet(observations, masks, rng):
    return np.where(masks[:, 0], 0, 1)


# --- PettingZoo ---------------------------------------------------------------------------------


@pytest.mark.parametrize("seats", [2, 6])
def test_pettingzoo_api_and_seed_checks(seats):
    with warnings.catch_warnings():
        # PettingZoo warns about every dict observation, and about the all-zero observation of
        # a finished hand; neither is an error.
        warnings.simplefilter("ignore", UserWarning)
        api_test(tablesim_rl.env(num_players=seats), num_cycles=300)
        seed_test(lambda: tablesim_rl.env(num_players=seats), num_cycles=300)


def test_pettingzoo_rewards_add_up_to_the_chips_lost_to_remainders():
    table = tablesim_rl.env(num_players=6)
    table.reset(seed=11)
    rng = np.random.default_rng(0)
    hands, lost_hands = 0, 0
    while hands < 300:
        for agent in table.agent_iter():
            observation, reward, termination, truncation, info = table.last()
            if termination:
                break
            assert observation["action_mask"].dtype == np.int8
            table.step(int(rng.choice(np.flatnonzero(observation["action_mask"]))))
        rewards = dict(table.rewards)
        lost = table.infos["player_0"]["chips_lost_to_remainder"]
        assert sum(rewards.values()) == -lost
        assert all(t for t in table.terminations.values())
        lost_hands += lost > 0
        hands += 1
        table.reset()
    assert lost_hands > 0  # the remainder case was reached


def test_pettingzoo_rewards_go_to_the_seats_by_name():
    table = tablesim_rl.env(num_players=3, minimum_bet=5, render_mode="ansi")
    table.reset(seed=1)
    assert table.agent_selection == "player_1"  # seat 1 acts first
    assert table.render().startswith("player_1 to act: FOLD, CALL, RAISE")
    table.step(0)
    assert table.agent_selection == "player_2" and not any(table.terminations.values())
    table.step(0)  # the last seat folds its minimum bet: seat 0 wins it
    rewards = {"player_0": 1.0, "player_1": 0.0, "player_2": -1.0}
    assert table.rewards == rewards
    assert all(table.terminations.values()) and table.agent_selection == "player_0"
    with pytest.raises(ValueError, match="only action for player_0 is None"):
        table.step(1)
    for agent in ["player_0", "player_1", "player_2"]:
        assert table.agent_selection == agent and table.last()[1] == rewards[agent]
        table.step(None)
        assert table.render() == "hand over: player_0 +1, player_1 +0, player_2 -1"
    assert table.agents == []


def test_pettingzoo_refuses_bad_actions_and_changes_nothing():
    table = tablesim_rl.env(num_players=3)
    with pytest.raises(RuntimeError, match="reset"):
        table.step(1)
    table.reset(seed=3)
    while table.observe(table.agent_selection)["action_mask"].all():
        table.step(1)  # calls until an action is masked (fold, once there is nothing to call)
    agent = table.agent_selection
    before = table.observe(agent)
    masked = int(np.flatnonzero(before["action_mask"] == 0)[0])
    for action, message in [(masked, "not legal"), (99, "not legal"), (-1, "not legal"),
                            (1.5, "must be an int"), (None, "must be an int")]:
        with pytest.raises(ValueError, match=message):
            table.step(action)
    assert table.agent_selection == agent
    after = table.observe(agent)
    np.testing.assert_array_equal(before["observation"], after["observation"])
    np.testing.assert_array_equal(before["action_mask"], after["action_mask"])
    with pytest.raises(ValueError, match="unknown agent"):
        table.observe("player_9")


def test_pettingzoo_observation_of_every_seat_and_mask_only_for_the_one_to_act():
    table = tablesim_rl.env(num_players=4)
    table.reset(seed=5)
    acting = table.agent_selection
    for agent in table.agents:
        seen = table.observe(agent)
        assert seen["observation"].shape == table.observation_space(agent)["observation"].shape
        assert seen["action_mask"].any() == (agent == acting)
        # Hole cards differ by seat, so no two seats see the same vector.
    vectors = {table.observe(a)["observation"].tobytes() for a in table.agents}
    assert len(vectors) == len(table.agents)


def test_pettingzoo_observations_handed_out_never_change_afterwards():
    # The environment reuses an observation's arrays only once nothing else refers to them: kept
    # dicts, a kept view and a kept mask alone must read as they did when handed out.
    table = tablesim_rl.env(num_players=3)
    table.reset(seed=21)
    rng = np.random.default_rng(4)
    kept, snapshots = [], []
    decisions = 0
    for _ in range(40):
        for agent in table.agent_iter():
            observation, _, termination, _, _ = table.last()
            if termination:
                table.step(None)
                continue
            keep = [observation, observation["observation"][:8],
                    observation["action_mask"]][decisions % 4] if decisions % 4 < 3 else None
            if keep is not None:
                kept.append(keep)
                snapshots.append(copy.deepcopy(keep))
            again = table.last()[0]  # asked twice: independent arrays
            again["action_mask"][:] = 0
            again["observation"][:] = -1
            for key, value in table.observe(agent).items():  # read again from the table
                np.testing.assert_array_equal(value, observation[key])
            decisions += 1
            table.step(int(rng.choice(np.flatnonzero(observation["action_mask"]))))
        table.reset()
    for keep, snapshot in zip(kept, snapshots):
        if isinstance(keep, dict):
            for key in keep:
                np.testing.assert_array_equal(keep[key], snapshot[key])
        else:
            np.testing.assert_array_equal(keep, snapshot)


def test_pettingzoo_calls_before_reset_say_to_reset():
    table = tablesim_rl.env(num_players=3)
    for call in [table.last, lambda: table.step(1), lambda: table.observe("player_0")]:
        with pytest.raises(RuntimeError, match="reset"):
            call()
    assert [len(list(table.agent_iter())), table.agents] == [0, []]


def test_pettingzoo_agent_iter_stops_after_max_iter():
    table = tablesim_rl.env(num_players=3)
    table.reset(seed=1)
    assert [len(list(table.agent_iter(n))) for n in (0, -5, 2)] == [0, 0, 2]
    assert next(table.agent_iter(2**80)) == table.agent_selection
    with pytest.raises(TypeError, match="max_iter must be an int"):
        table.agent_iter(1.5)


def test_native_play_is_a_one_table_step():
    twins = [tablesim_rl.Tables(3, 4, seed=9) for _ in range(2)]
    for tables in twins:
        tables.reset()
    played, stepped = twins
    observation = np.empty(played.obs_size, dtype=np.float32)
    mask = np.empty(played.num_actions, dtype=np.int8)
    ended = 0
    for _ in range(60):
        action = int(np.flatnonzero(played.masks[1])[-1])  # all-in or the largest legal
        seat = played._native.play(1, action, observation, mask)
        stepped.step(np.array([-1, action, -1]))
        for name in ["observations", "masks", "actors", "rewards", "dones"]:
            np.testing.assert_array_equal(getattr(played, name), getattr(stepped, name))
        assert seat == (-1 if played.dones[1] else played.actors[1])
        ended += seat == -1
        # the rows of the seat to act, of the next hand when this one ended
        np.testing.assert_array_equal(observation, played.observations[1])
        np.testing.assert_array_equal(mask, played.masks[1])
    assert ended > 0
    before = played.observations.copy()
    masked = int(np.flatnonzero(~played.masks[1])[0])
    for action, error in [(masked, ValueError), (-1, ValueError), (2**70, ValueError),
                          (1.0, TypeError)]:
        with pytest.raises(error):
            played._native.play(1, action)
    with pytest.raises(ValueError, match="observation"):
        played._native.play(1, 1, np.empty(3, dtype=np.float32), mask)
    np.testing.assert_array_equal(played.observations, before)


# --- Gymnasium: one table -----------------------------------------------------------------------


@pytest.mark.parametrize("seats", [2, 6])
def test_holdem_env_passes_gymnasium_check_env(seats):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        check_env(tablesim_rl.HoldemEnv(seats=seats), skip_render_check=True)


def test_holdem_env_masked_action_is_a_call_or_an_error_by_choice():
    # In seat 0 behind a caller, the learner has nothing to call: folding is masked.
    env = tablesim_rl.HoldemEnv(seats=2, seat=0, opponents=calling_policy)
    observation, info = env.reset(seed=1)
    masked = int(np.flatnonzero(~info["action_mask"])[0])
    reference = tablesim_rl.HoldemEnv(seats=2, seat=0, opponents=calling_policy)
    reference.reset(seed=1)
    played = env.step(masked)
    called = reference.step(1)
    assert played[4]["illegal_action"] and not called[4]["illegal_action"]
    np.testing.assert_array_equal(played[0], called[0])
    assert played[1:4] == called[1:4]

    strict = tablesim_rl.HoldemEnv(seats=2, seat=0, opponents=calling_policy,
                                   illegal_action="raise")
    observation, info = strict.reset(seed=1)
    with pytest.raises(ValueError, match=f"action {masked} is not legal"):
        strict.step(masked)
    with pytest.raises(ValueError, match="action must be an int in"):
        strict.step(len(info["action_mask"]))
    np.testing.assert_array_equal(strict.action_masks(), info["action_mask"])


def test_holdem_env_rewards_belong_to_the_learners_seat():
    # Heads-up, the learner in seat 1 (posts the minimum bet, acts first) folds at once: it
    # loses exactly one minimum bet every hand, whatever the opponent would do.
    env = tablesim_rl.HoldemEnv(seats=2, stack=50, minimum_bet=5, seat=1,
                                opponents=calling_policy)
    env.reset(seed=2)
    for _ in range(20):
        observation, reward, terminated, truncated, info = env.step(0)
        assert (reward, terminated, truncated, info["hands_ended"]) == (-1.0, True, False, 1)
        assert not observation.any() and not info["action_mask"].any()
        env.reset()
    raw = tablesim_rl.HoldemEnv(seats=2, stack=50, minimum_bet=5, seat=1, raw_units=True)
    raw.reset(seed=2)
    assert raw.step(0)[1] == -5.0


def test_holdem_env_hands_without_a_learner_decision_still_count():
    # The learner's seat rotates; in seat 0 the opponent (seat 1, first to act) folds at once, so
    # that hand ends before the learner has a decision. Its chip is not dropped.
    env = tablesim_rl.HoldemEnv(seats=2, opponents=fold_when_facing_a_bet)
    observation, info = env.reset(seed=4)
    assert (info["unplayed_hands"], info["unplayed_reward"], info["seat"]) == (1, 1.0, 1)
    for _ in range(10):
        while True:  # the learner in seat 1 calls its way to the showdown
            observation, reward, terminated, truncated, info = env.step(1)
            if terminated:
                break
        # The showdown's result (+-2, or a split) and the walk of the next hand (+1).
        assert info["hands_ended"] == 2
        assert reward - 1.0 in (-2.0, 0.0, 2.0)
        observation, info = env.reset()
        assert info["seat"] == 1 and info["unplayed_hands"] == 0


def test_holdem_env_stops_instead_of_hanging_when_the_learner_never_acts():
    env = tablesim_rl.HoldemEnv(seats=2, seat=0, opponents=fold_when_facing_a_bet)
    with pytest.raises(RuntimeError, match="without the learner's seat getting a decision"):
        env.reset(seed=0)


def test_holdem_env_rejects_bad_arguments_and_bad_opponents():
    for kwargs, error, message in [
        ({"seats": 1}, ValueError, "seats must be between 2 and 23"),
        ({"seats": 2, "seat": 2}, ValueError, "seat must be None or a seat index below 2"),
        ({"seats": 3, "opponents": [calling_policy]}, ValueError, "2 policies"),
        ({"illegal_action": "ignore"}, ValueError, "illegal_action"),
        ({"stack": [10, 10, 10]}, ValueError, "2 ints"),
    ]:
        with pytest.raises(error, match=message):
            tablesim_rl.HoldemEnv(**kwargs)
    cheat = tablesim_rl.HoldemEnv(seats=2, seat=0, opponents=lambda o, m, rng: np.full(len(m), 9))
    with pytest.raises(ValueError, match="an opponent policy chose action 9 at table 0"):
        cheat.reset(seed=0)


def test_holdem_env_observations_handed_out_never_change_afterwards():
    # Like env(), the environment reuses an observation's arrays only once nothing else refers
    # to them; arrays whose dtype the caller changed in place are never handed out again.
    env = tablesim_rl.HoldemEnv(seats=3, opponents=calling_policy)
    observation, info = env.reset(seed=6)
    rng = np.random.default_rng(6)
    kept, snapshots = [], []
    for step in range(300):
        assert observation.dtype == np.float32 and info["action_mask"].dtype == bool
        keep = [observation, observation[:8], info["action_mask"], None][step % 4]
        if keep is not None:
            kept.append(keep)
            snapshots.append(keep.copy())
        action = int(rng.choice(np.flatnonzero(info["action_mask"])))
        if keep is None:  # changed in place, then dropped
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                observation.dtype = np.int32
        observation, reward, terminated, truncated, info = env.step(action)
        if terminated:
            observation, info = env.reset()
    for keep, snapshot in zip(kept, snapshots, strict=True):
        np.testing.assert_array_equal(keep, snapshot)


def test_environments_in_reference_cycles_are_collected():
    table = tablesim_rl.env(num_players=2)
    table.reset(seed=1)
    table.infos["player_0"]["table"] = table  # through an attribute the native core holds
    table.agents_left = table.agent_iter()  # through the iterator
    holder = {}
    holdem = tablesim_rl.HoldemEnv(opponents=lambda o, m, rng: holder and calling_policy(o, m, rng))
    holder["env"] = holdem  # through an opponent policy
    holdem.reset(seed=1)
    refs = [weakref.ref(table), weakref.ref(holdem)]
    del table, holdem, holder
    gc.collect()
    assert [ref() for ref in refs] == [None, None]


# --- Gymnasium: a batch of tables ---------------------------------------------------------------


def test_vector_env_with_one_table_plays_exactly_like_holdem_env():
    vector = tablesim_rl.HoldemVectorEnv(1, seats=3)
    single = tablesim_rl.HoldemEnv(seats=3)
    obs_v, info_v = vector.reset(seed=8)
    obs_s, info_s = single.reset(seed=8)
    rng = np.random.default_rng(8)
    for _ in range(300):
        np.testing.assert_array_equal(obs_v[0], obs_s)
        np.testing.assert_array_equal(info_v["action_mask"][0], info_s["action_mask"])
        action = random_policy(obs_v, info_v["action_mask"], rng)
        obs_v, reward_v, term_v, trunc_v, info_v = vector.step(action)
        obs_s, reward_s, term_s, trunc_s, info_s = single.step(int(action[0]))
        assert (reward_v[0], term_v[0], trunc_v[0]) == (reward_s, term_s, trunc_s)
        if term_s:
            obs_s, info_s = single.reset()


def run_vector(env, steps, seed):
    obs, info = env.reset(seed=seed)
    rng = np.random.default_rng(seed)
    trace = [obs]
    for _ in range(steps):
        assert obs in env.observation_space
        assert info["action_mask"][:, 1].all()  # "CALL" is always legal
        obs, rewards, terminated, truncated, info = env.step(
            random_policy(obs, info["action_mask"], rng))
        assert not truncated.any() and (terminated == (info["hands_ended"] > 0)).all()
        trace += [obs, rewards, terminated, info["hands_ended"]]
    return trace


def test_vector_env_is_deterministic_and_the_same_for_every_thread_count():
    one = run_vector(tablesim_rl.HoldemVectorEnv(16, seats=6, threads=1), 200, seed=9)
    two = run_vector(tablesim_rl.HoldemVectorEnv(16, seats=6, threads=2), 200, seed=9)
    for a, b in zip(one, two, strict=True):
        np.testing.assert_array_equal(a, b)
    assert sum(t.sum() for t in one[3::4]) > 100  # many hands ended and reset


def test_vector_env_spaces_and_bad_actions():
    env = tablesim_rl.HoldemVectorEnv(4, seats=2, seat=0, opponents=calling_policy,
                                      illegal_action="raise")
    obs, info = env.reset(seed=1)
    assert obs.shape == env.observation_space.shape == (4, env.single_observation_space.shape[0])
    assert obs.dtype == np.float32
    assert env.action_space.shape == (4,)
    assert env.metadata["autoreset_mode"] == gymnasium.vector.AutoresetMode.SAME_STEP
    masked = np.argmin(info["action_mask"], axis=1)  # fold: nothing to call behind a caller
    for actions, message in [
        (np.ones(3, dtype=np.int64), "shape"),
        (np.ones(4, dtype=np.float64), "int array"),
        (np.array([1, 1, 7, 1]), r"actions\[2\] is 7, outside"),
        (np.where(np.arange(4) == 3, masked, 1), r"actions\[3\] is \d, not legal at table 3"),
    ]:
        with pytest.raises(ValueError, match=message):
            env.step(actions)
    np.testing.assert_array_equal(env.action_masks(), info["action_mask"])
    after, *_ = env.step(np.ones(4, dtype=np.int64))
    assert after.shape == obs.shape
