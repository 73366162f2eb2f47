#include "scan/scan.h"
namespace talmero {
void ScanLogFiles() {}
}  // namespace talmero
