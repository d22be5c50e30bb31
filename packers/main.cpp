// One stand-in; KORVO_STANDIN names its row (the build makes one program per name).
#include "packers/standins.h"

int main(int argc, char** argv) {
  const korvo::packers::StandIn* standIn = korvo::packers::findStandIn(KORVO_STANDIN);
  return standIn != nullptr ? korvo::packers::runStandIn(*standIn, argc, argv) : 2;
}
