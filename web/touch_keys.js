// The game's eight keys as buttons on the page, for a player without a keyboard: a phone or a
// tablet. A button gives the game what its key gives: a press when a finger (or the pointer)
// goes down on it and a release when it comes up, as KeyboardEvents with the key, code and
// keyCode a real key has, on the game's canvas, so that they take the page's own way for keys
// (the page's filter, then Emscripten's SDL). A button held down is one key press, as a key
// held down is.
//
// TouchKeys.setUp(cross, others, target, changed) puts the arrow keys into `cross` and Space,
// Return, N and Esc into `others`; key events go to `target`. The buttons show on a device
// whose primary pointer is coarse, or from the first touch anywhere on the page; `changed` is
// called when they appear. TouchKeys.shown() tells whether they are there.
var TouchKeys = (function() {
  'use strict';
  var keys = [
    // `label` is what a screen reader says of the button: the key and what it does.
    { name: 'Up', label: 'Up', key: 'ArrowUp', code: 'ArrowUp', keyCode: 38, group: 'cross' },
    { name: 'Left', label: 'Left', key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37, group: 'cross' },
    { name: 'Right', label: 'Right', key: 'ArrowRight', code: 'ArrowRight', keyCode: 39, group: 'cross' },
    { name: 'Down', label: 'Down', key: 'ArrowDown', code: 'ArrowDown', keyCode: 40, group: 'cross' },
    { name: 'N', label: 'N, end turn', key: 'n', code: 'KeyN', keyCode: 78, group: 'others' },
    { name: 'Esc', label: 'Esc, game menu', key: 'Escape', code: 'Escape', keyCode: 27, group: 'others' },
    { name: 'Space', label: 'Space, choose', key: ' ', code: 'Space', keyCode: 32, group: 'others' },
    { name: 'Return', label: 'Return, move', key: 'Enter', code: 'Enter', keyCode: 13, group: 'others' },
  ];
  var shown = false;

  function keyEvent(type, key) {
    var init = { key: key.key, code: key.code, keyCode: key.keyCode, which: key.keyCode,
                 bubbles: true, cancelable: true, composed: true, view: window };
    var event = new KeyboardEvent(type, init);
    // keyCode is what Emscripten's SDL reads; a browser that leaves it out of the event's
    // init dictionary gets it as the event's own property.
    if (event.keyCode !== key.keyCode) {
      Object.defineProperty(event, 'keyCode', { value: key.keyCode });
      Object.defineProperty(event, 'which', { value: key.keyCode });
    }
    return event;
  }

  function makeButton(key, target) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'key key-' + key.name.toLowerCase();
    button.setAttribute('aria-label', key.label);
    // The arrows are drawn by the style sheet, the other keys carry their label.
    if (key.group !== 'cross') button.textContent = key.name;
    // The finger (or pointer) that holds the button down; null while it is up.
    var holder = null;
    function release() {
      if (holder === null) return;
      holder = null;
      button.classList.remove('pressed');
      target.dispatchEvent(keyEvent('keyup', key));
    }
    button.addEventListener('pointerdown', function(event) {
      if (event.pointerType === 'mouse' && event.button !== 0) return;
      // No focus moves to the button, no text is selected, no mouse events follow.
      event.preventDefault();
      if (holder !== null) return;
      holder = event.pointerId;
      // The finger may slide off the button: its release still comes here.
      try { button.setPointerCapture(event.pointerId); } catch (e) {}
      button.classList.add('pressed');
      target.dispatchEvent(keyEvent('keydown', key));
    });
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(type) {
      button.addEventListener(type, function(event) {
        if (event.pointerId === holder) release();
      });
    });
    // A click without a pointer (a screen reader's activation, or Enter or Space on the
    // focused button, which the page leaves to the button) is a press and a release.
    button.addEventListener('click', function(event) {
      if (event.detail !== 0 || holder !== null) return;
      target.dispatchEvent(keyEvent('keydown', key));
      target.dispatchEvent(keyEvent('keyup', key));
    });
    return button;
  }

  function setUp(cross, others, target, changed) {
    var groups = { cross: cross, others: others };
    keys.forEach(function(key) { groups[key.group].appendChild(makeButton(key, target)); });
    function show() {
      if (shown) return;
      shown = true;
      cross.hidden = false;
      others.hidden = false;
      removeEventListener('touchstart', show, true);
      removeEventListener('pointerdown', touched, true);
      changed();
    }
    function touched(event) {
      if (event.pointerType === 'touch') show();
    }
    if (matchMedia('(pointer: coarse)').matches) {
      show();
    } else {
      addEventListener('touchstart', show, { capture: true, passive: true });
      addEventListener('pointerdown', touched, true);
    }
  }

  return { setUp: setUp, shown: function() { return shown; } };
})();
