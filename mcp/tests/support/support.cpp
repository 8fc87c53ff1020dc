// Test helpers live beside this file: the harness that runs the real binary
// over pipes and the fake studio on 127.0.0.1.
