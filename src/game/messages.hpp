// The messages of the game engine: its internal errors and its refusals of a table.
#pragma once

namespace tablesim {

// Internal errors (InternalError::what()).
inline constexpr const char* kNoNextItem = "There should always be a next item";
inline constexpr const char* kNoPlayer = "There must always be at least one player";
inline constexpr const char* kAlreadyFinished = "The game is already finished";
inline constexpr const char* kFinishedHasNoSeatToAct = "A finished game has no seat to act";

// Refusals of a table (TableFault), as a caller reads them. kTooManySeats is a printf format
// taking the seat limit and the seat count, both size_t.
inline constexpr const char* kTooManySeats =
    "A hand can be dealt to at most %zu players (two cards each and five table cards from one "
    "deck), got %zu";
inline constexpr const char* kBalancesOverflow =
    "The players' balances add up to more than 18446744073709551615 chips";
inline constexpr const char* kMinimumBetOverflow =
    "minimum_bet must be at most 9223372036854775807: the first seat's forced bet is twice the "
    "minimum bet";

}  // namespace tablesim
