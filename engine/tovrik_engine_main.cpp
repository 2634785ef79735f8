// tovrik-engine: the computer opponent's engine on the command line, for the people who work on
// it. Counts move sequences (perft), tells the move it would play, and plays matches between
// levels or against a player that takes the best capture or else moves at random.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/evaluation.h"
#include "engine/search.h"
#include "savegame/saved_game.h"

namespace {

const char* const usage =
    "usage: tovrik-engine perft DEPTH [FILE]\n"
    "       tovrik-engine move LEVEL [FILE]\n"
    "       tovrik-engine match LEVEL LEVEL GAMES [TURNS]\n"
    "       tovrik-engine speed [POSITIONS]\n"
    "LEVEL is 1 (weakest) to 6 (strongest); in a match also 0 or \"random\", a player that\n"
    "takes the best capture or else moves at random. FILE is a saved game (tovrik.sav); the\n"
    "side to move is its turn. A match plays GAMES/2 openings of random first moves, each with\n"
    "both colours, and judges a game by material after TURNS turns (100); a side that cannot\n"
    "move loses. speed tells the strongest level's nodes per second. TOVRIK_COMPUTER_SEED sets\n"
    "the seed of the random choices.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "tovrik-engine: %s\n", message.c_str());
    return 1;
}

// Reads a whole number in [low, high]; false for anything else.
bool ReadNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}

std::string SquareText(int square) {
    return {static_cast<char>('a' + ColumnOf(square) - 1),
            static_cast<char>('0' + 9 - RowOf(square))};
}

std::string MoveText(const Move& move) {
    return SquareText(move.from) + " " + SquareText(move.to);
}

unsigned long SeedFromEnvironment() {
    const char* text = std::getenv("TOVRIK_COMPUTER_SEED");
    long value = 0;
    return text && ReadNumber(text, 0, 2147483647L, &value) ? static_cast<unsigned long>(value) : 1;
}

// ---- The position to start from ----
//
// A saved game is read as the game's loader reads it: the same length limit, then the game's
// own parser, which checks the whole text before anything is taken.

const int longestSavedGame = 79 + 8 + 2;

int ReadSavedGameFile(const char* path, GameState* state) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        return errno == ENOENT ? SavedGameMissing : SavedGameUnreadable;
    }
    char text[longestSavedGame + 1];
    const size_t length = std::fread(text, 1, sizeof text, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return SavedGameUnreadable;
    }
    if (length > static_cast<size_t>(longestSavedGame)) {
        return SavedGameDamaged;
    }
    return ParseSavedGame(text, static_cast<int>(length), state);
}

// The start position, or the saved game of `path`; false, with the loader's refusal printed,
// for a file that the game would not load.
bool StartPosition(const char* path, Position* position) {
    gameState = GameState{};
    NewGame();
    if (path) {
        const int result = ReadSavedGameFile(path, &gameState);
        if (result != SavedGameOk) {
            Fail(std::string(path) + ": " + SavedGameProblem(result));
            return false;
        }
    }
    PositionFromBoard(gameState.board, gameState.turn == White ? White : Black, position);
    return true;
}

// ---- perft ----

int PerftCommand(int argc, char** argv) {
    long depth = 0;
    if (argc < 3 || argc > 4 || !ReadNumber(argv[2], 0, 30, &depth)) {
        return Fail("perft needs a DEPTH of 0 to 30 and at most one FILE");
    }
    Position position;
    if (!StartPosition(argc == 4 ? argv[3] : nullptr, &position)) {
        return 1;
    }
    // The count below each first move, then the total.
    std::uint64_t total = depth == 0 ? 1 : 0;
    if (depth > 0) {
        Move moves[MaxMoves];
        const int count = GenerateMoves(position, moves);
        for (int i = 0; i < count; ++i) {
            Position next = position;
            MakeMove(&next, moves[i]);
            const std::uint64_t below = Perft(next, static_cast<int>(depth) - 1);
            std::printf("%s %llu\n", MoveText(moves[i]).c_str(),
                        static_cast<unsigned long long>(below));
            total += below;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}

// ---- move ----

int MoveCommand(int argc, char** argv) {
    long level = 0;
    if (argc < 3 || argc > 4 || !ReadNumber(argv[2], WeakestLevel, StrongestLevel, &level)) {
        return Fail("move needs a LEVEL of 1 to 6 and at most one FILE");
    }
    Position position;
    if (!StartPosition(argc == 4 ? argv[3] : nullptr, &position)) {
        return 1;
    }
    const SearchResult result =
        SearchPosition(position, LevelLimits(static_cast<int>(level)), SeedFromEnvironment());
    if (!result.found) {
        std::printf("no move\n");
        return 0;
    }
    std::printf("%s\n", MoveText(result.move).c_str());
    std::fprintf(stderr, "depth %d, score %d, %ld nodes in %.3f s (%.2f M nodes/s)\n", result.depth,
                 result.score, result.nodes, result.seconds,
                 result.seconds > 0 ? result.nodes / result.seconds / 1e6 : 0.0);
    return 0;
}

// ---- match ----

struct Player {
    int level; // 0 the capture-else-random player
    std::vector<double> moveSeconds;
    long long nodes = 0; // a whole match's, past 32 bits on a 32-bit system
    double searchSeconds = 0;
};

// The capture that takes the most (a king counting as much as the evaluation says), or else any
// move, drawn at random.
Move BaselineMove(const Position& position, const Move* moves, int count, std::mt19937_64& random) {
    const SquareSet kings = position.kings[1 - position.toMove];
    auto value = [&](const Move& move) {
        return evaluationWeights.man * __builtin_popcount(move.captured & ~kings) +
               evaluationWeights.king * __builtin_popcount(move.captured & kings);
    };
    int best = 0;
    for (int i = 0; i < count; ++i) {
        best = std::max(best, value(moves[i]));
    }
    std::vector<int> choices;
    for (int i = 0; i < count; ++i) {
        if (value(moves[i]) == best) {
            choices.push_back(i);
        }
    }
    return moves[choices[random() % choices.size()]];
}

int Material(const Position& position, int side) {
    return evaluationWeights.man * __builtin_popcount(position.men[side]) +
           evaluationWeights.king * __builtin_popcount(position.kings[side]);
}

// Plays one game from the start after `openingPlies` random moves drawn from `openingSeed`;
// `first` plays White. Returns the score of `first`: 1, 0.5 or 0. A side that cannot move
// loses; otherwise the game is judged by material after `turns` turns.
double PlayGame(Player& first, Player& second, unsigned long openingSeed, int openingPlies,
                int turns, unsigned long seed) {
    Position position;
    StartPosition(nullptr, &position);
    std::mt19937_64 random(openingSeed);
    Move moves[MaxMoves];
    for (int ply = 0; ply < openingPlies + turns; ++ply) {
        const int count = GenerateMoves(position, moves);
        if (count == 0) {
            return position.toMove == 0 ? 0.0 : 1.0;
        }
        if (ply < openingPlies) {
            MakeMove(&position, moves[random() % count]);
            continue;
        }
        Player& player = position.toMove == 0 ? first : second;
        if (player.level == 0) {
            MakeMove(&position, BaselineMove(position, moves, count, random));
            continue;
        }
        const SearchResult result =
            SearchPosition(position, LevelLimits(player.level), seed + 7919ul * ply);
        player.moveSeconds.push_back(result.seconds);
        player.nodes += result.nodes;
        player.searchSeconds += result.seconds;
        MakeMove(&position, result.move);
    }
    const int balance = Material(position, 0) - Material(position, 1);
    return balance > 0 ? 1.0 : balance < 0 ? 0.0 : 0.5;
}

void ReportTimes(const Player& player) {
    if (player.moveSeconds.empty()) {
        return;
    }
    std::vector<double> times = player.moveSeconds;
    std::sort(times.begin(), times.end());
    std::printf("level %d: %zu moves, median %.4f s, worst %.4f s, %.2f M nodes/s\n", player.level,
                times.size(), times[times.size() / 2], times.back(),
                player.searchSeconds > 0 ? player.nodes / player.searchSeconds / 1e6 : 0.0);
}

bool ReadMatchLevel(const char* text, long* level) {
    if (std::strcmp(text, "random") == 0) {
        *level = 0;
        return true;
    }
    return ReadNumber(text, 0, StrongestLevel, level);
}

int MatchCommand(int argc, char** argv) {
    long levels[2] = {0, 0};
    long games = 0;
    long turns = 100;
    if (argc < 5 || argc > 6 || !ReadMatchLevel(argv[2], &levels[0]) ||
        !ReadMatchLevel(argv[3], &levels[1]) || !ReadNumber(argv[4], 1, 100000, &games) ||
        (argc == 6 && !ReadNumber(argv[5], 1, 10000, &turns))) {
        return Fail("match needs two LEVELs (0 or random, 1 to 6), a number of GAMES and "
                    "optionally the TURNS before the material decides");
    }
    Player players[2];
    players[0].level = static_cast<int>(levels[0]);
    players[1].level = static_cast<int>(levels[1]);
    const unsigned long seed = SeedFromEnvironment();
    const int openingPlies = 4;
    double total = 0;
    double squares = 0;
    int wins = 0, draws = 0, losses = 0;
    // Games go in pairs: one opening, played once with each colour.
    for (long game = 0; game < games; ++game) {
        const unsigned long opening = seed * 1000003ul + static_cast<unsigned long>(game / 2);
        const bool firstIsWhite = game % 2 == 0;
        const double whiteScore =
            firstIsWhite
                ? PlayGame(players[0], players[1], opening, openingPlies, turns, seed + game)
                : PlayGame(players[1], players[0], opening, openingPlies, turns, seed + game);
        const double score = firstIsWhite ? whiteScore : 1.0 - whiteScore;
        total += score;
        squares += score * score;
        wins += score == 1.0;
        draws += score == 0.5;
        losses += score == 0.0;
        std::printf("game %ld: level %ld %s: %s\n", game + 1, levels[0],
                    firstIsWhite ? "White" : "Black",
                    score == 1.0   ? "won"
                    : score == 0.5 ? "drawn"
                                   : "lost");
        std::fflush(stdout);
    }
    ReportTimes(players[0]);
    if (players[1].level != players[0].level) {
        ReportTimes(players[1]);
    }
    const double mean = total / games;
    const double deviation = std::sqrt(std::max(0.0, squares / games - mean * mean));
    const double bar = 1.96 * deviation / std::sqrt(static_cast<double>(games));
    std::printf("level %ld against level %ld: +%d =%d -%d, score %.1f%% +- %.1f%% (95%%)\n",
                levels[0], levels[1], wins, draws, losses, 100 * mean, 100 * bar);
    return 0;
}

// ---- speed ----
//
// The strongest level's search on a fixed set of positions (the start and positions reached by
// seeded random moves), with the nodes searched per second over all of them.

int SpeedCommand(int argc, char** argv) {
    long positions = 8;
    if (argc > 3 || (argc == 3 && !ReadNumber(argv[2], 1, 1000, &positions))) {
        return Fail("speed needs at most a number of POSITIONS, 1 to 1000");
    }
    long long nodes = 0;
    double seconds = 0;
    // The processor time too: on a shared machine the clock on the wall also counts the time
    // that other programs had the core.
    const std::clock_t processorStart = std::clock();
    for (long index = 0; index < positions; ++index) {
        Position position;
        StartPosition(nullptr, &position);
        std::mt19937_64 random(static_cast<unsigned long>(index));
        Move moves[MaxMoves];
        for (long ply = 0; ply < index * 3 % 24; ++ply) {
            const int count = GenerateMoves(position, moves);
            if (count == 0) {
                break;
            }
            MakeMove(&position, moves[random() % count]);
        }
        const SearchResult result = SearchPosition(position, LevelLimits(StrongestLevel), 1);
        std::printf("position %ld: depth %d, %ld nodes in %.3f s\n", index + 1, result.depth,
                    result.nodes, result.seconds);
        nodes += result.nodes;
        seconds += result.seconds;
    }
    const double processorSeconds =
        static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    std::printf("processor time %.3f s: %.2f M nodes/s\n", processorSeconds,
                processorSeconds > 0 ? nodes / processorSeconds / 1e6 : 0.0);
    std::printf("%lld nodes in %.3f s: %.2f M nodes/s\n", nodes, seconds,
                seconds > 0 ? nodes / seconds / 1e6 : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "perft") {
        return PerftCommand(argc, argv);
    }
    if (command == "move") {
        return MoveCommand(argc, argv);
    }
    if (command == "match") {
        return MatchCommand(argc, argv);
    }
    if (command == "speed") {
        return SpeedCommand(argc, argv);
    }
    std::fputs(usage, stderr);
    return command == "--help" || command == "-h" ? 0 : 1;
}
