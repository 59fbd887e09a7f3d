#include <cmath>
#include <numbers>

#include "wire3d.h"

double SinTable[361];
double CosTable[361];

// Each entry from its own argument; no recurrence, cosine not derived from sine.
void BuildTrigTables() {
    const double degree = std::numbers::pi / 180.0;
    for (int i = 1; i <= 360; ++i) SinTable[i] = std::sin(i * degree);
    for (int i = 1; i <= 360; ++i) CosTable[i] = std::cos(i * degree);
}
