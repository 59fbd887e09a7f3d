// Plays the music the program's thread renders from the sound driver: the
// page hands over a port to that thread, chunks of planar stereo arrive
// through it and are played in order. Every 1024 frames it tells the
// program's thread how much it has played, which is the cue to send more;
// frames it had to fill with silence after the music began (the program
// did not keep up) are counted and reported too. Besides chunks the port
// brings { hold } (a paused replay: silence, the queue kept as it is) and
// { drop } (a seek: what is queued is never played, counted as played).
//
// The queue is played by an AudioWorklet, or where a browser offers none
// (an insecure origin) by the page's script processor: this file is then
// a plain script of the page.
class MusicQueue {
  constructor(port) {
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.starved = 0;
    this.sinceReport = 0;
    this.port = port;
    this.held = false;
    port.onmessage = ({ data }) => {
      if (Array.isArray(data)) {
        this.queue.push(data);
        return;
      }
      if ('hold' in data) this.held = data.hold;
      if (data.drop) {
        for (const chunk of this.queue) this.played += chunk[0].length;
        this.played -= this.offset;
        this.queue = [];
        this.offset = 0;
      }
    };
  }

  play(left, right) {
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0 && !this.held) {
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
    if (this.played > 0 && !this.held) this.starved += n - i;
    this.sinceReport += n;
    if (this.sinceReport >= 1024) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, starved: this.starved });
    }
  }
}

if (typeof registerProcessor === 'function') {
  registerProcessor('tarnwick-music', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.music = null;
      this.port.onmessage = (event) => { this.music = new MusicQueue(event.data.port); };
    }

    // Silence (the outputs start zeroed) until the port is here.
    process(inputs, outputs) {
      if (this.music) this.music.play(outputs[0][0], outputs[0][1] || outputs[0][0]);
      return true;
    }
  });
}
