// kavracapture-queue add <ppd> | remove: adds the virtual printer's queue to the print system, or
// takes it away, for the package's maintainer scripts (run as root). It answers 0 when the queue
// is there (add) or gone (remove) afterwards, 1 when not, 2 on a wrong command line.
#include <cstdio>
#include <cstring>

#include "KOMCaptureQueue.h"

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "add") == 0) {
        if (KOMAddCapturePrinter(argv[2]) && KOMCapturePrinterExists()) return 0;
        fprintf(stderr, "kavracapture-queue: the print system did not add the queue %s\n", KOM_CAPTURE_QUEUE);
        return 1;
    }
    if (argc == 2 && strcmp(argv[1], "remove") == 0) {
        if (KOMRemoveCapturePrinter()) return 0;
        fprintf(stderr, "kavracapture-queue: the print system did not remove the queue %s\n", KOM_CAPTURE_QUEUE);
        return 1;
    }
    fprintf(stderr, "usage: kavracapture-queue add <ppd> | remove\n");
    return 2;
}
