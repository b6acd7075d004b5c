// The page: the URL's parameters as the command line, the canvas, the keys, the sound, and the
// pacing signals (pause, a hidden tab). The run itself is the wasm side's (web_host.cpp).
'use strict';
var Module = (function () {
  var $ = function (id) { return document.getElementById(id); };
  var canvas = $('screen'), context = canvas.getContext('2d');
  var frame = document.createElement('canvas'), frameContext = frame.getContext('2d');
  var overlayShown = false, userPaused = false, started = false, headless = false;
  var audio = null, worklet = null, audioState = 'off', audioGeneration = 0;
  var presented = 0, rateSince = performance.now(), presentedSince = 0, frameRate = 0;
  var scale = 0;  // 0 fit, 1 integer, 2 stretch (the --scale values)

  // Set 1 make codes of the AT keyboard by KeyboardEvent.code; the cursor keys send the keypad's.
  var scanCodes = { Escape: 0x01, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, NumpadEnter: 0x1C, ControlLeft: 0x1D, ControlRight: 0x1D, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, Comma: 0x33, Period: 0x34, Slash: 0x35,
    ShiftRight: 0x36, AltLeft: 0x38, AltRight: 0x38, Space: 0x39, CapsLock: 0x3A, F2: 0x3C, F4: 0x3E, F5: 0x3F,
    F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B,
    ArrowRight: 0x4D, End: 0x4F, ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53 };
  'QWERTYUIOP'.split('').forEach(function (c, i) { scanCodes['Key' + c] = 0x10 + i; });
  'ASDFGHJKL'.split('').forEach(function (c, i) { scanCodes['Key' + c] = 0x1E + i; });
  'ZXCVBNM'.split('').forEach(function (c, i) { scanCodes['Key' + c] = 0x2C + i; });
  '1234567890'.split('').forEach(function (c, i) { scanCodes['Digit' + c] = 0x02 + i; });

  function showMessage(text) {
    canvas.style.display = 'none';
    $('buttons').style.display = $('touch').style.display = 'none';
    $('message').textContent = text;
    $('message').style.display = 'block';
    document.title = 'VELDRIME: ' + text.split('\n')[0];
  }
  function notice(text) {
    $('notice').textContent = text;
    $('notice').style.display = text ? 'block' : 'none';
  }

  // The URL's parameters as command-line options: ?stars=800&device=sb -> --stars 800 --device sb.
  function arguments_() {
    var args = [];
    new URLSearchParams(location.search).forEach(function (value, name) {
      args.push('--' + name);
      if (value !== '') args.push(value);
    });
    return args;
  }

  // ----- sound ------------------------------------------------------------------------------
  // Browsers start sound after a gesture only: the first key or tap starts it.
  function startAudio() {
    if (audioState !== 'off' || headless || !window.AudioContext) return;
    audioState = 'starting';
    try {
      audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
    } catch (e) {
      audio = new AudioContext({ latencyHint: 'interactive' });  // resampled in the worklet
    }
    // A data: address, not a blob: one: a page opened from disk has no origin for a blob to have.
    var url = 'data:text/javascript;base64,' + btoa(vdWorkletSource);
    audio.audioWorklet.addModule(url).then(function () {
      worklet = new AudioWorkletNode(audio, 'veldrime-output', { numberOfInputs: 0, outputChannelCount: [1] });
      worklet.port.onmessage = function (e) {
        if (e.data.generation !== audioGeneration) return;  // counted for the run before
        Module._vd_audio_report(e.data.played, e.data.underruns);
        wake();
      };
      worklet.connect(audio.destination);
      return audio.resume();
    }).then(function () {
      audioState = 'on';
      Module._vd_audio_started();
      setPaused(pausedNow());
      notice('');
    }).catch(function (e) {
      audioState = 'failed';
      notice('No sound: ' + e);
    });
  }
  function wake() { if (Module.vdWake) Module.vdWake(); }
  function pausedNow() { return userPaused || document.hidden; }
  function setPaused(paused) {
    Module._vd_set_paused(paused ? 1 : 0);
    if (worklet) worklet.port.postMessage({ paused: paused });
    wake();
  }

  // ----- picture ----------------------------------------------------------------------------
  // The 4:3 picture in the window: as large as fits, each pixel of the frame a block of whole
  // pixels of the screen (the blocks of a row or column differ by one at most), as the native
  // window's fit; the rest of the window black.
  function layout(width, height) {
    var ratio = window.devicePixelRatio || 1;
    var w = Math.round(window.innerWidth * ratio), h = Math.round(window.innerHeight * ratio);
    var pw, ph;
    if (scale === 2) { pw = w; ph = h; }
    else {
      var base = width === 720 ? [720, 540] : [640, 480];
      if (scale === 1) {
        var k = Math.max(1, Math.floor(Math.min(w / base[0], h / base[1])));
        pw = base[0] * k; ph = base[1] * k;
      } else {
        pw = Math.min(w, Math.round(h * 4 / 3)); ph = Math.min(h, Math.round(w * 3 / 4));
      }
    }
    if (canvas.width !== pw || canvas.height !== ph) { canvas.width = pw; canvas.height = ph; }
    canvas.style.width = pw / ratio + 'px';
    canvas.style.height = ph / ratio + 'px';
    canvas.style.left = (w - pw) / 2 / ratio + 'px';
    canvas.style.top = (h - ph) / 2 / ratio + 'px';
    return [pw, ph];
  }
  function draw() {
    var width = Module._vd_width(), height = Module._vd_height();
    if (!width || !height) return;
    if (frame.width !== width || frame.height !== height) { frame.width = width; frame.height = height; }
    var pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, Module._vd_pixels(), width * height * 4);
    frameContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    var size = layout(width, height);
    context.imageSmoothingEnabled = false;
    context.drawImage(frame, 0, 0, size[0], size[1]);
    canvas.style.display = 'block';
    if (!window.vdFirstPicture) window.vdFirstPicture = performance.now();  // since the page began to load
  }
  var lastOverlay = 0;
  function tick(now) {
    var present = Module._vd_present();
    if (present) ++presented;  // the overlay's rate counts frames shown, drawn again or not
    if (present === 1) draw();
    if (now - rateSince >= 1000) {
      frameRate = (presented - presentedSince) * 1000 / (now - rateSince);
      presentedSince = presented;
      rateSince = now;
    }
    if (overlayShown && now - lastOverlay > 200) {
      $('overlay').textContent = Module.UTF8ToString(Module._vd_overlay(frameRate)).trimEnd();
      lastOverlay = now;
    }
    requestAnimationFrame(tick);
  }
  function screenshot() {
    var path = Module.UTF8ToString(Module._vd_screenshot());
    if (!path) return;
    var bytes = Module.FS.readFile(path);
    Module.FS.unlink(path);
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    link.download = path.slice(1);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(function () {});
  }
  function toggleOverlay() {
    overlayShown = !overlayShown;
    $('overlay').style.display = overlayShown ? 'block' : 'none';
    lastOverlay = 0;
  }

  // ----- keys -------------------------------------------------------------------------------
  function sendKey(code, down) {
    if (!started) return;
    Module._vd_key(down ? code : code | 0x80);
    wake();
  }
  window.addEventListener('keydown', function (e) {
    startAudio();
    if (e.code === 'F1' || e.code === 'F3' || e.code === 'F11' || e.code === 'F12') {
      e.preventDefault();
      if (e.repeat || !started) return;
      if (e.code === 'F1') toggleOverlay();
      if (e.code === 'F3') { userPaused = !userPaused; setPaused(pausedNow()); }
      if (e.code === 'F11') toggleFullscreen();
      if (e.code === 'F12') screenshot();
      return;
    }
    var code = scanCodes[e.code];
    if (code === undefined || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    sendKey(code, true);  // a held key repeats as further make codes, as the keyboard's typematic does
  });
  window.addEventListener('keyup', function (e) {
    var code = scanCodes[e.code];
    if (code === undefined) return;
    e.preventDefault();
    sendKey(code, false);
  });
  window.addEventListener('pointerdown', startAudio);
  $('notice').addEventListener('click', startAudio);
  document.querySelectorAll('#touch button').forEach(function (b) {
    var code = scanCodes[b.dataset.key];
    b.addEventListener('pointerdown', function (e) { e.preventDefault(); startAudio(); sendKey(code, true); });
    b.addEventListener('pointerup', function (e) { e.preventDefault(); sendKey(code, false); });
  });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('shot').addEventListener('click', screenshot);
  // A hidden tab stops the run; it goes on from there when seen again.
  document.addEventListener('visibilitychange', function () { if (started) setPaused(pausedNow()); });
  window.addEventListener('resize', function () { if (started) draw(); });

  // ----- the run ----------------------------------------------------------------------------
  var channel = new MessageChannel(), yields = [];
  channel.port1.onmessage = function () { var w = yields.shift(); if (w) w(); };

  function run() {
    var args = arguments_();
    args.forEach(function (a) { Module.ccall('vd_arg', null, ['string'], [a]); });
    var problem = Module.UTF8ToString(Module._vd_check());
    if (problem) {
      showMessage('veldrime: ' + problem + '\n\nThe page takes the command line\'s options as URL parameters, ' +
                  'for example ?stars=800&device=sb&rate=12&cpu=386sx&adapter=ega&skip-to=jelly');
      window.vdProblem = problem;
      return;
    }
    if (Module._vd_headless()) {
      // The run the parameters ask for, unpaced, its files in the memory file system.
      headless = true;
      setTimeout(function () {
        window.vdResult = JSON.parse(Module.UTF8ToString(Module._vd_run_headless()));
      }, 0);
      return;
    }
    scale = Module._vd_scale();
    if (Module._vd_overlay_wanted()) toggleOverlay();
    started = true;
    window.vdReady = true;
    requestAnimationFrame(tick);
    if (navigator.userActivation && !navigator.userActivation.hasBeenActive)
      notice('The sound starts with the first key or tap.');
    Module.ccall('vd_run', 'number', [], [], { async: true });
  }

  return {
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
    vdYield: function (wakeUp) { yields.push(wakeUp); channel.port2.postMessage(0); },
    vdSamples: function (samples) { if (worklet) worklet.port.postMessage({ samples: samples }, [samples.buffer]); },
    vdAudioRestart: function () { if (worklet) worklet.port.postMessage({ restart: ++audioGeneration }); },
    vdFinished: function (code, error) {
      window.vdExit = { code: code, error: error };
      if (error) showMessage('veldrime: ' + error);
    },
    onRuntimeInitialized: function () { run(); },
    onAbort: function (what) { showMessage('veldrime: stopped: ' + what); },
  };
})();
window.vdModule = Module;
