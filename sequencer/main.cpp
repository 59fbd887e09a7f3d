#include "sequencer.h"

int main() {
    return RunMachine(RunDemo);
}
