// Keeps Tovrik's site in the browser so that the game loads and plays without a network.
//
// ./web.sh writes the build's name and its files into this script; a new build is a new
// script, which the browser installs at the next visit. Each build's files are kept in a
// cache of their own, filled whole, each file checked to be the build's own, before the
// build takes over: the page and the files it loads are always of one build. The page itself
// comes from the network while there is one, so a visit after a new build gets it; without a
// network the kept page is shown, with its own files. Once a new build is kept, the caches of
// the builds before it are deleted.
'use strict';

var build = '@BUILD@';
var files = [/* the build's files */];
var cacheName = 'tovrik-' + build;
// How long a page waits for the network before the kept page is shown.
var patience = 4000;

// The first 16 hexadecimal digits of the SHA-256 of `body`: the version by which the page
// asks for a file.
function version(body) {
  return crypto.subtle.digest('SHA-256', body).then(function(digest) {
    return Array.from(new Uint8Array(digest).slice(0, 8), function(byte) {
      return (byte < 16 ? '0' : '') + byte.toString(16);
    }).join('');
  });
}

// Whether `response` is this build's `file`: a file whose content has the version it is asked
// for by, a page that asks for this build's version of each file it names.
function ofThisBuild(file, response) {
  if (file === './') {
    return response.clone().text().then(function(page) {
      return files.every(function(other) {
        return page.indexOf(other.split('?')[0] + '?v=') < 0 || page.indexOf(other) >= 0;
      });
    });
  }
  return response.clone().arrayBuffer().then(version).then(function(found) {
    return found === new URL(file, location.href).searchParams.get('v');
  });
}

// Keeps one of the build's files, once it is this build's: a host in the middle of an upload
// may still give another build's file under this build's name.
function keep(cache, file) {
  // Past the browser's HTTP cache: the file as the server has it now.
  var request = new Request(file, { cache: 'reload' });
  return fetch(request).then(function(response) {
    if (!response.ok) throw new Error(file + ': ' + response.status + ' ' + response.statusText);
    return ofThisBuild(file, response).then(function(ours) {
      if (!ours) throw new Error(file + ' is not of build ' + build);
      return cache.put(request, response);
    });
  });
}

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(cacheName).then(function(cache) {
    return Promise.all(files.map(function(file) { return keep(cache, file); }));
  }).then(function() {
    return self.skipWaiting();
  }, function(error) {
    // Not installed: the build before stays, and the next visit tries this one again.
    return caches.delete(cacheName).then(function() { throw error; });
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
