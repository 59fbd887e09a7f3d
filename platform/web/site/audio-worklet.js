// Plays the music the program's thread renders from the sound driver: the
// page hands over a port to that thread, chunks of planar stereo arrive
// through it and are played in order. Every 1024 frames it tells the
// program's thread how much it has played, which is the cue to send more;
// frames it had to fill with silence after the music began (the program
// did not keep up) are counted and reported too.
class TarnwickMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.starved = 0;
    this.sinceReport = 0;
    this.feed = null;
    this.port.onmessage = (event) => {
      this.feed = event.data.port;
      this.feed.onmessage = (chunk) => this.queue.push(chunk.data);
    };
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
    if (this.sinceReport >= 1024 && this.feed) {
      this.sinceReport = 0;
      this.feed.postMessage({ played: this.played, starved: this.starved });
    }
    return true;
  }
}
registerProcessor('tarnwick-music', TarnwickMusic);
