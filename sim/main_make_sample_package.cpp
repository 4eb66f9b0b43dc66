// Writes the sample firmware package that the "simulate" keyword offers for the
// simulated unit's firmware update. Run by the build:
//
//   ravix-make-sample-package OUTPUT_FILE
#include "sim/packagebuilder.h"

#include <QString>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!PackageBuilder::sample().writeTo(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
