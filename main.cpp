#include "run/run.h"

int main() { return talmero::Run(); }
