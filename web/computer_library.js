// The page's side of the computer opponent: its engine searches in a Web Worker
// (engine_worker.js, built on its own from the engine's sources), so that the page's main
// thread stays free while it thinks, and the game sleeps until the worker answers.
//
// - The worker is made when the computer is first needed, or when the page asks for it
//   (Module.prepareComputer: after the game's first picture, or when the header's choice turns
//   the computer on), never before the title: its file is not fetched while the page loads.
// - One question at a time: the game asks only on Black's turn, and waits.
// - A worker that cannot be had (its file does not load, its engine fails, or it gives no
//   answer within Module.computerPatience milliseconds, 10 s unless the page says otherwise:
//   the strongest level thinks for a second) is told on the console and to the page
//   (Module.onComputerTrouble), and the game is answered -1; the next question makes a new
//   worker.
// - The page's header changes the level while the game runs (Module.setComputerLevel): the
//   game's own computerLevel, which the next Black turn reads.
var LibraryTovrikComputer = {
  $TovrikComputer__deps: ['$TovrikPage'],
  $TovrikComputer: {
    worker: null,
    // The function that takes the worker's next answer, while a question is out.
    asked: null,
    // The worker, made now if there is none.
    start: function() {
      if (TovrikComputer.worker) return TovrikComputer.worker;
      var worker;
      try {
        worker = new Worker(locateFile('engine_worker.js'));
      } catch (error) {
        TovrikComputer.trouble(String(error));
        return null;
      }
      TovrikComputer.worker = worker;
      worker.onmessage = function(event) {
        if (event.data.error) {
          TovrikComputer.trouble(event.data.error);
          return;
        }
        var asked = TovrikComputer.asked;
        TovrikComputer.asked = null;
        if (asked) asked(event.data);
      };
      worker.onerror = function(event) {
        event.preventDefault();
        TovrikComputer.trouble(event.message || 'its file did not load');
      };
      return worker;
    },
    // The worker failed: it goes, and a question that was out is answered with the failure.
    trouble: function(why) {
      console.error("Tovrik: the computer's engine failed: " + why);
      if (TovrikComputer.worker) TovrikComputer.worker.terminate();
      TovrikComputer.worker = null;
      if (Module['onComputerTrouble']) Module['onComputerTrouble'](why);
      var asked = TovrikComputer.asked;
      TovrikComputer.asked = null;
      if (asked) asked({ error: why });
    },
    stop: function() {
      if (TovrikComputer.worker) TovrikComputer.worker.terminate();
      TovrikComputer.worker = null;
      TovrikComputer.asked = null;
    },
  },
  $TovrikComputer__postset: "Module['prepareComputer'] = function() { if (!TovrikPage.ended) TovrikComputer.start(); };" +
                            "Module['setComputerLevel'] = function(level) { if (!TovrikPage.ended) _tovrik_page_set_computer_level(level); };" +
                            "addOnExit(function() { TovrikComputer.stop(); });",

  // Asks the worker for the move of `side` on the game's `board` (`size` bytes) and sleeps
  // until it answers: 1 with the move written to `move` (four integers), 0 when the side has
  // no move, -1 when the worker could not answer.
  tovrik_page_think__deps: ['$TovrikComputer'],
  tovrik_page_think: function(board, size, side, level, seed, move) {
    return Asyncify.handleSleep(function(wakeUp) {
      var worker = TovrikComputer.start();
      if (!worker) {
        wakeUp(-1);
        return;
      }
      var patience = setTimeout(function() {
        TovrikComputer.trouble('it gave no answer within ' + (Module['computerPatience'] || 10000) + ' ms');
      }, Module['computerPatience'] || 10000);
      TovrikComputer.asked = function(answer) {
        clearTimeout(patience);
        performance.mark('tovrik-computer-answered');
        if (answer.error) {
          wakeUp(-1);
          return;
        }
        if (answer.found) HEAP32.set(answer.move, move >> 2);
        wakeUp(answer.found ? 1 : 0);
      };
      // The time the computer thinks, for the page's timings.
      performance.mark('tovrik-computer-asked');
      var question = HEAPU8.slice(board, board + size).buffer;
      worker.postMessage({ board: question, side: side, level: level, seed: seed >>> 0 }, [question]);
    });
  },
};

mergeInto(LibraryManager.library, LibraryTovrikComputer);
