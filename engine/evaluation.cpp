// The engine's evaluation: a few named terms summed with the weights of one table.
//
// The quiescence search asks for it before it tries the captures and crownings, which it plays
// out itself; so the evaluation judges the position as it stands: the material, the shape of the
// men, how free each side is, and the pieces of the side to move that the enemy could take at
// its next move, which standing still would lose.
#include "engine/evaluation.h"

const EvaluationWeights evaluationWeights = {
    100, // man
    330, // king
    12,  // backRank
    6,   // centre
    4,   // advancement
    2,   // mobility
    45,  // leftToBeTaken
};

namespace {

constexpr SquareSet firstRow[2] = {0x0000000Fu, 0xF0000000u};
// Columns 3..6 of rows 3..6.
constexpr SquareSet centreSquares = 0x00666600u;

int Count(SquareSet set) {
    return __builtin_popcount(set);
}

// The rows each man of `side` has gone forward, summed.
int Advancement(SquareSet men, int side) {
    int total = 0;
    for (; men; men &= men - 1) {
        const int row = __builtin_ctz(men) / 4 + 1;
        total += side == 0 ? row - 1 : 8 - row;
    }
    return total;
}

int StaticTerms(const Position& position, int side) {
    const EvaluationWeights& w = evaluationWeights;
    const SquareSet men = position.men[side];
    const SquareSet kings = position.kings[side];
    return w.man * Count(men) + w.king * Count(kings) + w.backRank * Count(men & firstRow[side]) +
           w.centre * Count((men | kings) & centreSquares) + w.advancement * Advancement(men, side);
}

// The value that the side to move would lose from its pieces that the enemy can take: it can
// save one at most by moving, so the largest counts in part and the others in full.
int LeftToBeTaken(const Position& position, SquareSet threatened) {
    const EvaluationWeights& w = evaluationWeights;
    const int side = position.toMove;
    const int kings = Count(threatened & position.kings[side]);
    const int men = Count(threatened & position.men[side]);
    if (kings + men == 0) {
        return 0;
    }
    const int largest = kings > 0 ? w.king : w.man;
    const int total = kings * w.king + men * w.man;
    return largest * w.leftToBeTaken / 100 + (total - largest);
}

} // namespace

int Evaluate(const Position& position, int* ownMoveCount) {
    const int side = position.toMove;
    const int enemy = 1 - side;
    SquareSet threatened = 0;
    SquareSet attacked = 0;
    const int enemyCount = CountMoves(position, enemy, &threatened);
    const int ownCount = CountMoves(position, side, &attacked);
    *ownMoveCount = ownCount;
    return StaticTerms(position, side) - StaticTerms(position, enemy) +
           evaluationWeights.mobility * (ownCount - enemyCount) -
           LeftToBeTaken(position, threatened);
}
