// The page's side of the browser host, linked into the loader (--js-library).
mergeInto(LibraryManager.library, {
  // Sleeps (the run's stack is set aside by ASYNCIFY) until Module.vdWake() is called or `ms`
  // pass; 0 only lets the browser take its turn (a message, not a clamped timer).
  vdPageWait__deps: ['$Asyncify'],
  vdPageWait: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false, timer = null;
      var wake = function() {
        if (done) return;
        done = true;
        Module.vdWake = null;
        if (timer !== null) clearTimeout(timer);
        wakeUp();
      };
      Module.vdWake = wake;
      if (ms > 0) timer = setTimeout(wake, ms);
      else Module.vdYield(wake);
    });
  },
  vdPageSamples: function(pointer, count) {
    Module.vdSamples(HEAP16.slice(pointer >> 1, (pointer >> 1) + count));
  },
  vdPageFinished: function(code, error) {
    Module.vdFinished(code, UTF8ToString(error));
  },
  // The video encoder's set-up asks how many processors it may use; a page runs no encoder, and
  // says so (ENOSYS) rather than leaving the symbol unresolved.
  sched_getaffinity: function() { return -1; },
  __sched_cpucount: function() { return 1; },
});
