// The program Zentrivo.
#include "run.h"

int main(int argc, char** argv) {
    return zentrivo::RunZentrivo(argc, argv);
}
