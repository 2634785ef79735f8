// The page's side of the engine's Web Worker (web/engine_worker.cpp, built on its own): the
// page posts a question, the worker searches and posts the answer.
//
//   question: { board: ArrayBuffer (the game's Board), side, level, seed }
//   answer:   { found: 1 with move: [fromColumn, fromRow, toColumn, toRow], or 0 when the side
//               has no move; milliseconds: the time the search took }
//             or { error: what went wrong }
//
// For people who work on the engine (bench/engine_page_speed.mjs), the speed of its search:
//
//   question: { speed: true, board, side }
//   answer:   { nodes, seconds } of the strongest level's search of that position
//
// Questions that come while the engine's module is still being made wait for it.
var tovrikReady = false;
var tovrikWaiting = [];

function tovrikAnswer(question) {
  try {
    var board = new Int32Array(question.board);
    if (board.byteLength !== Module['_tovrik_engine_board_size']()) {
      throw new Error('a board of ' + board.byteLength + ' bytes for an engine of ' +
                      Module['_tovrik_engine_board_size']());
    }
    HEAP32.set(board, Module['_tovrik_engine_board']() >> 2);
    if (question.speed) {
      var nodes = Module['_tovrik_engine_speed'](question.side);
      postMessage({ nodes: nodes, seconds: Module['_tovrik_engine_speed_seconds']() });
      return;
    }
    var start = performance.now();
    var found = Module['_tovrik_engine_choose'](question.side, question.level, question.seed >>> 0);
    var milliseconds = performance.now() - start;
    var at = Module['_tovrik_engine_move']() >> 2;
    postMessage({ found: found, move: Array.from(HEAP32.subarray(at, at + 4)),
                  milliseconds: milliseconds });
  } catch (error) {
    postMessage({ error: String(error && error.message || error) });
  }
}

Module['onRuntimeInitialized'] = function() {
  tovrikReady = true;
  tovrikWaiting.splice(0).forEach(tovrikAnswer);
};
Module['onAbort'] = function(what) {
  postMessage({ error: 'the engine stopped: ' + what });
};
Module['print'] = Module['printErr'] = function(line) {
  console.log('Tovrik engine: ' + line);
};

self.onmessage = function(event) {
  if (tovrikReady) tovrikAnswer(event.data);
  else tovrikWaiting.push(event.data);
};
