// Plays the music the page renders from the sound driver: chunks of planar
// stereo arrive by message, are played in order, and silence fills any gap.
// Every so often the count of frames played goes back to the page.
class TarnwickMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.played = 0;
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
    this.sinceReport += n;
    if (this.sinceReport >= 1024) {
      this.sinceReport = 0;
      this.port.postMessage(this.played);
    }
    return true;
  }
}
registerProcessor('tarnwick-music', TarnwickMusic);
