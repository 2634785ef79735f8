// Keeps Tovrik's site in the browser so that the game loads and plays without a network.
//
// ./web.sh writes the build's name and its files into this script; a new build is a new
// script, which the browser installs at the next visit. Each build's files are kept in a
// cache of their own, filled whole before the build takes over: the page and the files it
// loads are always of one build. The page itself comes from the network while there is one,
// so a visit after a new build gets it; without a network the kept page is shown, with its
// own files. Once a new build is kept, the caches of the builds before it are deleted.
'use strict';

var build = '@BUILD@';
var files = [/* the build's files */];
var cacheName = 'tovrik-' + build;
// How long a page waits for the network before the kept page is shown.
var patience = 4000;

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(cacheName).then(function(cache) {
    // Past the browser's HTTP cache: the files as the server has them now.
    return cache.addAll(files.map(function(file) { return new Request(file, { cache: 'reload' }); }));
  }).then(function() {
    return self.skipWaiting();
  }));
});

self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf('tovrik-') === 0 && name !== cacheName;
    }).map(function(name) {
      return caches.delete(name);
    }));
  }).then(function() {
    return self.clients.claim();
  }));
});

// The network's answer, or a failure once it has taken longer than `patience`.
function fromNetwork(request) {
  return new Promise(function(resolve, reject) {
    var timer = setTimeout(function() { reject(new Error('no answer from the network')); }, patience);
    fetch(request).then(function(response) {
      clearTimeout(timer);
      resolve(response);
    }, function(error) {
      clearTimeout(timer);
      reject(error);
    });
  });
}

self.addEventListener('fetch', function(event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  if (request.mode === 'navigate') {
    // Both layouts (./ and ./?big) are the one page.
    event.respondWith(fromNetwork(request).then(function(response) {
      if (response.ok) return response;
      return caches.match('./', { cacheName: cacheName }).then(function(kept) {
        return kept || response;
      });
    }, function(error) {
      return caches.match('./', { cacheName: cacheName }).then(function(kept) {
        if (kept) return kept;
        throw error;
      });
    }));
    return;
  }
  event.respondWith(caches.match(request, { cacheName: cacheName }).then(function(kept) {
    return kept || fetch(request);
  }));
});
