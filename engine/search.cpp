// The engine's search: iterative deepening alpha-beta with a principal-variation window, a
// transposition table, a quiescence search on captures and crownings, move ordering and
// repetition detection; and the two functions the game calls.
//
// All of a search's state lives in one record on the caller's stack, apart from the
// transposition table, which belongs to the calling thread; so searches on different threads
// never meet. The table is cleared at every search, so that a search bounded by depth or by
// nodes (levels 1 to 5) gives the same move for the same position, level and seed.
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/search.h"

namespace {

// ---- Scores and bounds ----

constexpr int Infinite = 32000;
constexpr int Mate = 30000;      // the score of a side that cannot move, less its distance
constexpr int MateBound = 29000; // scores beyond this are mates
constexpr int MaxPly = 100;
constexpr int ClockInterval = 1024; // nodes between two looks at the clock

// 2^18 entries of 16 bytes: 4 MB a thread, small enough for a Raspberry Pi and a page's worker.
constexpr int TableBits = 18;

enum Bound : std::uint8_t { NoBound = 0, LowerBound = 1, UpperBound = 2, ExactBound = 3 };

struct TableEntry {
    std::uint64_t key;
    std::int16_t score;
    std::int8_t depth;
    std::uint8_t bound;
    std::uint8_t from;
    std::uint8_t to;
    std::uint16_t unused;
};

thread_local std::vector<TableEntry> transpositionTable;

struct Searcher {
    TableEntry* table;
    Move killers[MaxPly + 1][2];
    int history[2][EngineSquares][EngineSquares];
    std::uint64_t path[MaxPly + 2];
    long nodes;
    long nodeLimit;
    bool timed;
    bool stopAllowed; // false until the first iteration is done, so that there is always a move
    bool stopped;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point deadline;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ShouldStop(Searcher& s) {
    if (s.stopped) {
        return true;
    }
    if (!s.stopAllowed) {
        return false;
    }
    if (s.nodeLimit > 0 && s.nodes >= s.nodeLimit) {
        s.stopped = true;
    } else if (s.timed && s.nodes % ClockInterval == 0 &&
               std::chrono::steady_clock::now() >= s.deadline) {
        s.stopped = true;
    }
    return s.stopped;
}

// Mate scores are stored relative to the position, not to the root.
int ScoreToTable(int score, int ply) {
    return score > MateBound ? score + ply : score < -MateBound ? score - ply : score;
}

int ScoreFromTable(int score, int ply) {
    return score > MateBound ? score - ply : score < -MateBound ? score + ply : score;
}

TableEntry& EntryFor(Searcher& s, std::uint64_t key) {
    return s.table[key & ((1u << TableBits) - 1)];
}

void Store(Searcher& s, std::uint64_t key, int depth, int score, int bound, const Move* best,
           int ply) {
    TableEntry& entry = EntryFor(s, key);
    if (entry.key == key && entry.depth > depth && bound != ExactBound) {
        return;
    }
    entry.key = key;
    entry.score = static_cast<std::int16_t>(ScoreToTable(score, ply));
    entry.depth = static_cast<std::int8_t>(depth);
    entry.bound = static_cast<std::uint8_t>(bound);
    entry.from = best ? best->from : 0;
    entry.to = best ? best->to : 0;
}

// ---- Move ordering ----
//
// The table's move first, then captures by what they take, crownings, the two killers of the
// ply and the rest by their history.

bool SameMove(const Move& a, const Move& b) {
    return a.from == b.from && a.to == b.to;
}

int CaptureValue(const Position& position, const Move& move) {
    const SquareSet kings = position.kings[1 - position.toMove];
    return 3 * __builtin_popcount(move.captured & kings) + __builtin_popcount(move.captured);
}

void ScoreMoves(const Searcher& s, const Position& position, const Move* moves, int count,
                const TableEntry* entry, int ply, int* scores) {
    for (int i = 0; i < count; ++i) {
        const Move& move = moves[i];
        int score = s.history[position.toMove][move.from][move.to];
        if (entry && entry->from == move.from && entry->to == move.to && entry->bound != NoBound) {
            score = 1 << 30;
        } else if (move.captured) {
            score = (1 << 28) + CaptureValue(position, move);
        } else if (move.crowns) {
            score = 1 << 27;
        } else if (SameMove(move, s.killers[ply][0])) {
            score = (1 << 26) + 1;
        } else if (SameMove(move, s.killers[ply][1])) {
            score = 1 << 26;
        }
        scores[i] = score;
    }
}

// Brings the best-scored of the moves from `index` on to `index`.
void PickMove(Move* moves, int* scores, int count, int index) {
    int best = index;
    for (int i = index + 1; i < count; ++i) {
        if (scores[i] > scores[best]) {
            best = i;
        }
    }
    if (best != index) {
        const Move move = moves[index];
        moves[index] = moves[best];
        moves[best] = move;
        const int score = scores[index];
        scores[index] = scores[best];
        scores[best] = score;
    }
}

void RewardQuietMove(Searcher& s, const Position& position, const Move& move, int depth, int ply) {
    if (move.captured || move.crowns) {
        return;
    }
    if (!SameMove(move, s.killers[ply][0])) {
        s.killers[ply][1] = s.killers[ply][0];
        s.killers[ply][0] = move;
    }
    int& history = s.history[position.toMove][move.from][move.to];
    history += depth * depth;
    if (history > (1 << 24)) {
        for (auto& side : s.history) {
            for (auto& from : side) {
                for (int& value : from) {
                    value /= 2;
                }
            }
        }
    }
}

// ---- Quiescence ----
//
// Only captures and crownings are tried; the side to move may also stand still, since no
// capture is compulsory.

int Quiesce(Searcher& s, const Position& position, int alpha, int beta, int ply) {
    if (ShouldStop(s)) {
        return 0;
    }
    ++s.nodes;
    int ownMoves = 0;
    const int standPat = Evaluate(position, &ownMoves);
    if (ownMoves == 0) {
        return -Mate + ply;
    }
    if (standPat >= beta || ply >= MaxPly) {
        return standPat;
    }
    if (standPat > alpha) {
        alpha = standPat;
    }
    Move moves[MaxMoves];
    int scores[MaxMoves];
    const int count = GenerateLoudMoves(position, moves);
    ScoreMoves(s, position, moves, count, nullptr, ply, scores);
    int best = standPat;
    for (int i = 0; i < count; ++i) {
        PickMove(moves, scores, count, i);
        Position next = position;
        MakeMove(&next, moves[i]);
        const int score = -Quiesce(s, next, -beta, -alpha, ply + 1);
        if (s.stopped) {
            return 0;
        }
        if (score > best) {
            best = score;
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta) {
                    break;
                }
            }
        }
    }
    return best;
}

// ---- Alpha-beta ----

bool IsRepetition(const Searcher& s, std::uint64_t key, int ply) {
    for (int earlier = ply - 2; earlier >= 0; earlier -= 2) {
        if (s.path[earlier] == key) {
            return true;
        }
    }
    return false;
}

int Search(Searcher& s, const Position& position, int depth, int alpha, int beta, int ply) {
    if (depth <= 0 || ply >= MaxPly) {
        return Quiesce(s, position, alpha, beta, ply);
    }
    if (ShouldStop(s)) {
        return 0;
    }
    ++s.nodes;
    s.path[ply] = position.key;
    if (IsRepetition(s, position.key, ply)) {
        return 0;
    }
    const TableEntry& entry = EntryFor(s, position.key);
    const TableEntry* found = entry.key == position.key ? &entry : nullptr;
    if (found && found->depth >= depth) {
        const int score = ScoreFromTable(found->score, ply);
        if (found->bound == ExactBound || (found->bound == LowerBound && score >= beta) ||
            (found->bound == UpperBound && score <= alpha)) {
            return score;
        }
    }
    Move moves[MaxMoves];
    int scores[MaxMoves];
    const int count = GenerateMoves(position, moves);
    if (count == 0) {
        return -Mate + ply;
    }
    ScoreMoves(s, position, moves, count, found, ply, scores);
    const int originalAlpha = alpha;
    int best = -Infinite;
    int bestIndex = 0;
    for (int i = 0; i < count; ++i) {
        PickMove(moves, scores, count, i);
        Position next = position;
        MakeMove(&next, moves[i]);
        int score;
        if (i == 0) {
            score = -Search(s, next, depth - 1, -beta, -alpha, ply + 1);
        } else {
            score = -Search(s, next, depth - 1, -alpha - 1, -alpha, ply + 1);
            if (score > alpha && score < beta && !s.stopped) {
                score = -Search(s, next, depth - 1, -beta, -alpha, ply + 1);
            }
        }
        if (s.stopped) {
            return 0;
        }
        if (score > best) {
            best = score;
            bestIndex = i;
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta) {
                    RewardQuietMove(s, position, moves[i], depth, ply);
                    break;
                }
            }
        }
    }
    const int bound = best >= beta ? LowerBound : best > originalAlpha ? ExactBound : UpperBound;
    Store(s, position.key, depth, best, bound, &moves[bestIndex], ply);
    return best;
}

// ---- Iterative deepening at the root ----

struct RootMoves {
    Move moves[MaxMoves];
    int scores[MaxMoves];
    int count;
};

// One iteration: every root move gets an exact score when `exact`, otherwise the first gets a
// full window and the others a null window around the best so far. Returns the best index, or
// -1 when the search stopped before the iteration ended.
int SearchRoot(Searcher& s, const Position& position, RootMoves& root, int depth, bool exact) {
    s.path[0] = position.key;
    int scores[MaxMoves];
    int alpha = -Infinite;
    int best = -1;
    for (int i = 0; i < root.count; ++i) {
        Position next = position;
        MakeMove(&next, root.moves[i]);
        int score;
        if (exact || i == 0) {
            score = -Search(s, next, depth - 1, -Infinite, Infinite, 1);
        } else {
            score = -Search(s, next, depth - 1, -alpha - 1, -alpha, 1);
            if (score > alpha && !s.stopped) {
                score = -Search(s, next, depth - 1, -Infinite, -alpha, 1);
            }
        }
        if (s.stopped) {
            return -1;
        }
        scores[i] = score;
        if (best < 0 || score > alpha) {
            alpha = score;
            best = i;
        }
    }
    std::memcpy(root.scores, scores, sizeof(int) * root.count);
    return best;
}

// Puts the best move first and, for exact scores, the rest by score; a stable order keeps the
// generator's order among equals.
void SortRoot(RootMoves& root, int best, bool exact) {
    if (!exact) {
        const Move move = root.moves[best];
        const int score = root.scores[best];
        for (int i = best; i > 0; --i) {
            root.moves[i] = root.moves[i - 1];
            root.scores[i] = root.scores[i - 1];
        }
        root.moves[0] = move;
        root.scores[0] = score;
        return;
    }
    for (int i = 1; i < root.count; ++i) {
        const Move move = root.moves[i];
        const int score = root.scores[i];
        int j = i;
        for (; j > 0 && root.scores[j - 1] < score; --j) {
            root.moves[j] = root.moves[j - 1];
            root.scores[j] = root.scores[j - 1];
        }
        root.moves[j] = move;
        root.scores[j] = score;
    }
}

TableEntry* ClearedTable() {
    transpositionTable.assign(std::size_t(1) << TableBits, TableEntry{});
    return transpositionTable.data();
}

} // namespace

SearchLimits LevelLimits(int level) {
    // maxDepth, nodeLimit, milliseconds, randomMargin
    // The levels bounded by depth also stop at the strongest level's second, which only the
    // rare position full of kings' captures reaches, and only on a slow machine.
    static const SearchLimits levels[6] = {
        {2, 300, 0, 150}, {4, 800, 0, 30}, {3, 0, 1000, 0},
        {5, 0, 1000, 0}, {7, 0, 1000, 0}, {MaxPly - 1, 0, 1000, 0},
    };
    if (level < WeakestLevel) {
        level = WeakestLevel;
    } else if (level > StrongestLevel) {
        level = StrongestLevel;
    }
    return levels[level - 1];
}

SearchResult SearchPosition(const Position& position, const SearchLimits& limits,
                            unsigned long seed) {
    SearchResult result{};
    RootMoves root;
    root.count = GenerateMoves(position, root.moves);
    if (root.count == 0) {
        return result;
    }
    static thread_local Searcher s;
    s = Searcher{};
    s.table = ClearedTable();
    s.nodeLimit = limits.nodeLimit;
    s.start = std::chrono::steady_clock::now();
    s.timed = limits.milliseconds > 0;
    // The search stops at 80 % of its budget: the rest is left for a machine whose other
    // programs keep the core from the engine for a while, and for the caller's own work.
    s.deadline = s.start + std::chrono::milliseconds(limits.milliseconds * 8 / 10);
    const bool exact = limits.randomMargin > 0;
    const int maxDepth = limits.maxDepth > 0 ? limits.maxDepth : MaxPly - 1;

    result.found = 1;
    result.move = root.moves[0];
    for (int depth = 1; depth <= maxDepth; ++depth) {
        const int best = SearchRoot(s, position, root, depth, exact);
        if (best < 0) {
            break;
        }
        SortRoot(root, best, exact);
        result.move = root.moves[0];
        result.score = root.scores[0];
        result.depth = depth;
        s.stopAllowed = true;
        if (root.count == 1 && !exact) {
            break;
        }
        // A new iteration takes longer than all before it: past 40 % of the budget it would
        // rarely finish before the stop.
        if (s.timed && SecondsSince(s.start) * 1000 > limits.milliseconds * 0.4) {
            break;
        }
        if (result.score > MateBound || result.score < -MateBound) {
            break;
        }
    }
    if (exact) {
        int within = 1;
        while (within < root.count && root.scores[within] >= root.scores[0] - limits.randomMargin) {
            ++within;
        }
        std::mt19937_64 random(seed);
        result.move = root.moves[random() % within];
    }
    result.nodes = s.nodes;
    result.seconds = SecondsSince(s.start);
    return result;
}

// ---- The game's interface ----

static EngineMove ToEngineMove(const Move& move) {
    return EngineMove{ColumnOf(move.from), RowOf(move.from), ColumnOf(move.to), RowOf(move.to)};
}

int ListEngineMoves(const Board& board, Side side, EngineMove* moves) {
    Position position;
    PositionFromBoard(board, side, &position);
    Move generated[MaxMoves];
    const int count = GenerateMoves(position, generated);
    for (int i = 0; i < count; ++i) {
        moves[i] = ToEngineMove(generated[i]);
    }
    return count;
}

int ChooseEngineMove(const Board& board, Side side, int level, unsigned long seed,
                     EngineMove* move) {
    Position position;
    PositionFromBoard(board, side, &position);
    const SearchResult result = SearchPosition(position, LevelLimits(level), seed);
    if (!result.found) {
        return 0;
    }
    *move = ToEngineMove(result.move);
    return 1;
}
