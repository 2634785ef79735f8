// The engine's move generator: men's steps, jumps and crownings, kings' slides with their
// captures, and making a move, all on the 32-bit sets of the dark squares.
//
// It follows the game's own rules exactly (the perft test holds it to them): a man steps one
// square forward or jumps one enemy piece two squares forward, one capture at most; a king
// slides to any empty square of a diagonal and takes every enemy piece passed, unless an own
// piece stands on the path or two pieces stand next to each other along it.
#include "engine/position.h"

#include <cassert>

// ---- Square geometry ----
//
// Fixed tables built at compile time, so that threads share them without any setting up.

namespace {

// The four diagonal directions as (column step, row step); White's forward ones are 2 and 3
// (toward row 8), Black's 0 and 1 (toward row 1).
constexpr int directionColumn[4] = {-1, 1, -1, 1};
constexpr int directionRow[4] = {-1, -1, 1, 1};

struct Geometry {
    signed char rays[EngineSquares][4][7]; // squares along each diagonal, nearest first
    signed char rayLength[EngineSquares][4];
    std::uint64_t pieceKeys[4][EngineSquares]; // White man, White king, Black man, Black king
    std::uint64_t blackToMoveKey;

    constexpr Geometry() : rays(), rayLength(), pieceKeys(), blackToMoveKey() {
        for (int square = 0; square < EngineSquares; ++square) {
            const int row = square / 4 + 1;
            const int column = (square % 4) * 2 + (row % 2 == 1 ? 2 : 1);
            for (int direction = 0; direction < 4; ++direction) {
                int length = 0;
                int c = column + directionColumn[direction];
                int r = row + directionRow[direction];
                while (c >= 1 && c <= 8 && r >= 1 && r <= 8) {
                    rays[square][direction][length++] =
                        static_cast<signed char>(4 * (r - 1) + (c - 1) / 2);
                    c += directionColumn[direction];
                    r += directionRow[direction];
                }
                rayLength[square][direction] = static_cast<signed char>(length);
            }
        }
        // SplitMix64: fixed keys, the same in every build and on every platform.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state]() {
            state += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
        for (int kind = 0; kind < 4; ++kind) {
            for (int square = 0; square < EngineSquares; ++square) {
                pieceKeys[kind][square] = next();
            }
        }
        blackToMoveKey = next();
    }
};

constexpr Geometry geometry;

constexpr SquareSet crowningRow[2] = {0xF0000000u, 0x0000000Fu};

inline SquareSet Bit(int square) {
    return SquareSet(1) << square;
}

inline int LowestSquare(SquareSet set) {
    return __builtin_ctz(set);
}

inline std::uint64_t PieceKey(int side, int isKing, int square) {
    return geometry.pieceKeys[side * 2 + isKing][square];
}

} // namespace

int SquareOf(int column, int row) {
    return 4 * (row - 1) + (column - 1) / 2;
}

int RowOf(int square) {
    return square / 4 + 1;
}

int ColumnOf(int square) {
    return (square % 4) * 2 + (RowOf(square) % 2 == 1 ? 2 : 1);
}

// ---- Conversion from and to the game's board ----

void PositionFromBoard(const Board& board, Side toMove, Position* position) {
    *position = Position{};
    for (int square = 0; square < EngineSquares; ++square) {
        switch (board[ColumnOf(square)][RowOf(square)]) {
        case WhiteMan:
            position->men[0] |= Bit(square);
            break;
        case WhiteKing:
            position->kings[0] |= Bit(square);
            break;
        case BlackMan:
            position->men[1] |= Bit(square);
            break;
        case BlackKing:
            position->kings[1] |= Bit(square);
            break;
        default:
            break;
        }
    }
    position->toMove = SideIndex(toMove);
    position->key = ComputeKey(*position);
}

void BoardFromPosition(const Position& position, Board board) {
    for (int column = 0; column <= 8; ++column) {
        for (int row = 0; row <= 8; ++row) {
            board[column][row] = Empty;
        }
    }
    static const int codes[2][2] = {{WhiteMan, WhiteKing}, {BlackMan, BlackKing}};
    for (int side = 0; side < 2; ++side) {
        for (int isKing = 0; isKing < 2; ++isKing) {
            SquareSet set = isKing ? position.kings[side] : position.men[side];
            for (; set; set &= set - 1) {
                const int square = LowestSquare(set);
                board[ColumnOf(square)][RowOf(square)] = codes[side][isKing];
            }
        }
    }
}

std::uint64_t ComputeKey(const Position& position) {
    std::uint64_t key = position.toMove == 1 ? geometry.blackToMoveKey : 0;
    for (int side = 0; side < 2; ++side) {
        for (int isKing = 0; isKing < 2; ++isKing) {
            SquareSet set = isKing ? position.kings[side] : position.men[side];
            for (; set; set &= set - 1) {
                key ^= PieceKey(side, isKing, LowestSquare(set));
            }
        }
    }
    return key;
}

// ---- Generation ----
//
// One walker per kind of piece writes the moves it finds; `loudOnly` keeps only captures and
// crownings. A null `moves` only counts.

namespace {

struct MoveSink {
    Move* moves;
    int count;
    bool loudOnly;

    void Add(int from, int to, SquareSet captured, int crowns, int isKing) {
        if (loudOnly && captured == 0 && crowns == 0) {
            return;
        }
        if (moves) {
            Move& move = moves[count];
            move.from = static_cast<std::uint8_t>(from);
            move.to = static_cast<std::uint8_t>(to);
            move.crowns = static_cast<std::uint8_t>(crowns);
            move.isKing = static_cast<std::uint8_t>(isKing);
            move.captured = captured;
        }
        ++count;
    }
};

void ManMoves(int side, int square, SquareSet enemies, SquareSet occupied, MoveSink& sink) {
    const int firstForward = side == 0 ? 2 : 0;
    for (int direction = firstForward; direction < firstForward + 2; ++direction) {
        const signed char* ray = geometry.rays[square][direction];
        const int length = geometry.rayLength[square][direction];
        if (length == 0) {
            continue;
        }
        const int next = ray[0];
        if (!(occupied & Bit(next))) {
            sink.Add(square, next, 0, (crowningRow[side] & Bit(next)) != 0, 0);
        } else if ((enemies & Bit(next)) && length >= 2 && !(occupied & Bit(ray[1]))) {
            sink.Add(square, ray[1], Bit(next), (crowningRow[side] & Bit(ray[1])) != 0, 0);
        }
    }
}

void KingMoves(int square, SquareSet own, SquareSet occupied, MoveSink& sink) {
    for (int direction = 0; direction < 4; ++direction) {
        const signed char* ray = geometry.rays[square][direction];
        const int length = geometry.rayLength[square][direction];
        SquareSet captured = 0;
        bool previousHeld = false;
        for (int k = 0; k < length; ++k) {
            const SquareSet bit = Bit(ray[k]);
            if (own & bit) {
                break;
            }
            if (occupied & bit) {
                if (previousHeld) {
                    break;
                }
                captured |= bit;
                previousHeld = true;
            } else {
                sink.Add(square, ray[k], captured, 0, 1);
                previousHeld = false;
            }
        }
    }
}

void SideMoves(const Position& position, int side, MoveSink& sink) {
    const SquareSet own = PiecesOf(position, side);
    const SquareSet enemies = PiecesOf(position, 1 - side);
    const SquareSet occupied = own | enemies;
    for (SquareSet set = position.men[side]; set; set &= set - 1) {
        ManMoves(side, LowestSquare(set), enemies, occupied, sink);
    }
    for (SquareSet set = position.kings[side]; set; set &= set - 1) {
        KingMoves(LowestSquare(set), own, occupied, sink);
    }
}

} // namespace

int GenerateMoves(const Position& position, Move* moves) {
    MoveSink sink{moves, 0, false};
    SideMoves(position, position.toMove, sink);
    return sink.count;
}

int GenerateLoudMoves(const Position& position, Move* moves) {
    MoveSink sink{moves, 0, true};
    SideMoves(position, position.toMove, sink);
    return sink.count;
}

// ---- Counting ----
//
// The men of a whole side move at once by shifting their set: from a row with its dark squares
// in the even columns (rows 1, 3, 5, 7) a step toward a higher row adds 4 or 5 to the square's
// number, from the other rows 3 or 4, and the other way round toward a lower row. The masks
// keep pieces on the board's left and right edges from wrapping round.

namespace {

constexpr SquareSet evenColumnRows = 0x0F0F0F0Fu; // rows 1, 3, 5, 7
constexpr SquareSet oddColumnRows = 0xF0F0F0F0u;  // rows 2, 4, 6, 8
constexpr SquareSet rightEdge = 0x08080808u;      // column 8
constexpr SquareSet leftEdge = 0x10101010u;       // column 1

// The squares one step from each square of `set` in `direction`, where there is one.
SquareSet Shift(SquareSet set, int direction) {
    const SquareSet even = set & evenColumnRows;
    const SquareSet odd = set & oddColumnRows;
    switch (direction) {
    case 0: // column - 1, row - 1
        return (even >> 4) | ((odd & ~leftEdge) >> 5);
    case 1: // column + 1, row - 1
        return ((even & ~rightEdge) >> 3) | (odd >> 4);
    case 2: // column - 1, row + 1
        return (even << 4) | ((odd & ~leftEdge) << 3);
    default: // column + 1, row + 1
        return ((even & ~rightEdge) << 5) | (odd << 4);
    }
}

int KingMoveCount(int square, SquareSet own, SquareSet occupied, SquareSet* attacked) {
    int count = 0;
    for (int direction = 0; direction < 4; ++direction) {
        const signed char* ray = geometry.rays[square][direction];
        const int length = geometry.rayLength[square][direction];
        SquareSet captured = 0;
        bool previousHeld = false;
        for (int k = 0; k < length; ++k) {
            const SquareSet bit = Bit(ray[k]);
            if ((own & bit) || ((occupied & bit) && previousHeld)) {
                break;
            }
            previousHeld = (occupied & bit) != 0;
            if (previousHeld) {
                captured |= bit;
            } else {
                ++count;
                *attacked |= captured;
            }
        }
    }
    return count;
}

} // namespace

int CountMoves(const Position& position, int side, SquareSet* attacked) {
    const SquareSet own = PiecesOf(position, side);
    const SquareSet enemies = PiecesOf(position, 1 - side);
    const SquareSet empty = ~(own | enemies);
    const int firstForward = side == 0 ? 2 : 0;
    int count = 0;
    *attacked = 0;
    for (int direction = firstForward; direction < firstForward + 2; ++direction) {
        const SquareSet next = Shift(position.men[side], direction);
        const SquareSet landings = Shift(next & enemies, direction) & empty;
        count += __builtin_popcount(next & empty) + __builtin_popcount(landings);
        *attacked |= Shift(landings, 3 - direction);
    }
    for (SquareSet set = position.kings[side]; set; set &= set - 1) {
        count += KingMoveCount(LowestSquare(set), own, own | enemies, attacked);
    }
    return count;
}

void MakeMove(Position* position, const Move& move) {
    const int side = position->toMove;
    const int enemy = 1 - side;
    std::uint64_t key = position->key;
    if (move.isKing) {
        position->kings[side] ^= Bit(move.from) | Bit(move.to);
        key ^= PieceKey(side, 1, move.from) ^ PieceKey(side, 1, move.to);
    } else {
        position->men[side] ^= Bit(move.from);
        key ^= PieceKey(side, 0, move.from);
        if (move.crowns) {
            position->kings[side] |= Bit(move.to);
            key ^= PieceKey(side, 1, move.to);
        } else {
            position->men[side] |= Bit(move.to);
            key ^= PieceKey(side, 0, move.to);
        }
    }
    for (SquareSet set = move.captured; set; set &= set - 1) {
        const int square = LowestSquare(set);
        const int isKing = (position->kings[enemy] & Bit(square)) != 0;
        if (isKing) {
            position->kings[enemy] &= ~Bit(square);
        } else {
            position->men[enemy] &= ~Bit(square);
        }
        key ^= PieceKey(enemy, isKing, square);
    }
    position->toMove = enemy;
    position->key = key ^ geometry.blackToMoveKey;
    assert(IsConsistent(*position));
}

bool IsConsistent(const Position& position) {
    const SquareSet sets[4] = {position.men[0], position.kings[0], position.men[1],
                               position.kings[1]};
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (sets[i] & sets[j]) {
                return false;
            }
        }
    }
    return (position.toMove == 0 || position.toMove == 1) && position.key == ComputeKey(position);
}

std::uint64_t Perft(const Position& position, int depth) {
    if (depth <= 0) {
        return 1;
    }
    Move moves[MaxMoves];
    const int count = GenerateMoves(position, moves);
    if (depth == 1) {
        return static_cast<std::uint64_t>(count);
    }
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        Position next = position;
        MakeMove(&next, moves[i]);
        total += Perft(next, depth - 1);
    }
    return total;
}
