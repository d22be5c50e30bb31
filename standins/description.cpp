/*
 * Stores description bytes through the host layer's file writer.
 */
#include "standins/description.h"

#include "host/host_path.h"

namespace korvo::standins {

bool writeDescription(int directoryFd, const std::string& bytes) {
  // The length is not checked here; kDescriptionCap is applied while reading.
  return host::writeExtractedFile(directoryFd, kDescriptionName, bytes);
}

}  // namespace korvo::standins
