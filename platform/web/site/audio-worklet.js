// Plays the music the page renders from the sound driver: chunks of planar
// stereo arrive by message and are played in order. Every 1024 frames it
// tells the page how much it has played, which is the page's cue to send
// more; frames it had to fill with silence after the music began (the page
// did not keep up) are counted and reported too.
class TarnwickMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.starved = 0;
    this.sinceReport = 0;
    this.port.onmessage = (event) => this.queue.push(event.data);
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const chunk = this.queue[0];
      const take = Math.min(n - i, chunk[0].length - this.offset);
      left.set(chunk[0].subarray(this.offset, this.offset + take), i);
      right.set(chunk[1].subarray(this.offset, this.offset + take), i);
      i += take;
      this.offset += take;
      this.played += take;
      if (this.offset === chunk[0].length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    left.fill(0, i);
    right.fill(0, i);
    if (this.played > 0) this.starved += n - i;
    this.sinceReport += n;
    if (this.sinceReport >= 1024) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, starved: this.starved });
    }
    return true;
  }
}
registerProcessor('tarnwick-music', TarnwickMusic);
