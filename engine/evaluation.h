// The engine's judgement of a quiet position, from the side to move's point of view.
#pragma once

#include "engine/position.h"

// The terms of the evaluation with their weights, in hundredths of a man.
struct EvaluationWeights {
    int man;           // material: each man
    int king;          // material: each king, which flies and so is worth far more
    int backRank;      // each man still on its own first row, where it keeps enemy men uncrowned
    int centre;        // each piece on the four central columns of rows 3..6
    int advancement;   // each row a man has gone forward from its first row
    int mobility;      // each move the side has more than its enemy
    int leftToBeTaken; // share (in percent) of a piece's value lost for each one the enemy
                       // could take at once
};

extern const EvaluationWeights evaluationWeights;

// Also gives the number of moves of the side to move, which the mobility term counts anyway and
// which the search needs to tell a side that cannot move.
int Evaluate(const Position& position, int* ownMoveCount);
