// The sound's last step: the run's 48 kHz samples, sent from the page, played at the context's
// rate (resampled when that is not 48 kHz). Pausing fades out over 30 ms and then stands still,
// taking no samples, so the run (held to what has been played) stands still too.
class VeldrimeOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.head = 0;         // the next sample in queue[0]
    this.played = 0;       // samples taken since the run began
    this.underruns = 0;
    this.started = false;  // the first samples came
    this.paused = false;
    this.fadeSamples = Math.round(0.03 * sampleRate);
    this.level = this.fadeSamples;
    this.step = 48000 / sampleRate;
    this.phase = 0;
    this.previous = 0;
    this.current = 0;
    this.quanta = 0;
    this.generation = 0;  // runs begun: a report says which run it counts for
    this.port.onmessage = (e) => {
      const d = e.data;
      if (d.samples) { this.queue.push(d.samples); this.started = true; }
      if ('paused' in d) this.paused = d.paused;
      if (d.restart) { this.queue = []; this.head = 0; this.played = 0; this.started = false; this.generation = d.restart; }
    };
  }

  // The next 48 kHz sample, or null when none has come.
  take() {
    while (this.queue.length && this.head >= this.queue[0].length) { this.queue.shift(); this.head = 0; }
    if (!this.queue.length) return null;
    ++this.played;
    return this.queue[0][this.head++] / 32768;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let short = false;
    for (let i = 0; i < out.length; ++i) {
      if (this.paused && this.level === 0) { out[i] = 0; continue; }
      this.phase += this.step;
      while (this.phase >= 1) {
        const s = this.take();
        if (s === null) { short = true; this.phase = 0; break; }
        this.previous = this.current;
        this.current = s;
        this.phase -= 1;
      }
      const value = this.step === 1 ? this.current : this.previous + (this.current - this.previous) * this.phase;
      if (this.paused && this.level > 0) --this.level;
      if (!this.paused && this.level < this.fadeSamples) ++this.level;
      out[i] = value * this.level / this.fadeSamples;
    }
    if (short && this.started && !this.paused) ++this.underruns;
    if (++this.quanta % 4 === 0) this.port.postMessage({ played: this.played, underruns: this.underruns, generation: this.generation });
    return true;
  }
}
registerProcessor('veldrime-output', VeldrimeOutput);
