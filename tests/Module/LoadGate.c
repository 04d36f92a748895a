/* Holds the thread that loads it until a test lets it go: its constructor creates the file VQ_LOAD_GATE_ENTERED names,
   then reads a byte from the FIFO VQ_LOAD_GATE names. Without them it loads at once. It needs the FFmpeg device
   library, whose symbols a lookup through it finds. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void HoldTheLoader(void)
{
    const char* entered = getenv("VQ_LOAD_GATE_ENTERED");
    const char* gate = getenv("VQ_LOAD_GATE");
    if (entered == NULL || gate == NULL)
        return;
    int const mark = open(entered, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (mark >= 0)
        close(mark);
    int const fifo = open(gate, O_RDONLY | O_CLOEXEC);
    if (fifo >= 0)
    {
        char byte = 0;
        ssize_t const got = read(fifo, &byte, 1);
        (void)got;
        close(fifo);
    }
}
