// A small child for the process tests. Commands, one per argument:
//   argv        writes each argument on its own line ("argv[N]=...")
//   cwd         writes the current folder ("cwd=...")
//   env=NAME    writes NAME's value ("env NAME=...")
//   bytes=N     writes N bytes of 'x'
//   noterm      ignores SIGTERM
//   sleep=MS    sleeps
//   stdin       reads standard input to its end and writes the byte count ("stdin=N")
//   exit=N      exits with N
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string const command = argv[i];
        if (command == "argv")
        {
            for (int j = 0; j < argc; ++j)
                std::printf("argv[%d]=%s\n", j, argv[j]);
        }
        else if (command == "cwd")
        {
            char folder[4096];
            std::printf("cwd=%s\n", ::getcwd(folder, sizeof(folder)) ? folder : "");
        }
        else if (command.rfind("env=", 0) == 0)
        {
            char const* value = std::getenv(command.c_str() + 4);
            std::printf("env %s=%s\n", command.c_str() + 4, value ? value : "(unset)");
        }
        else if (command.rfind("bytes=", 0) == 0)
        {
            long count = std::atol(command.c_str() + 6);
            std::string const block(4096, 'x');
            while (count > 0)
            {
                long const n = count < 4096 ? count : 4096;
                std::fwrite(block.data(), 1, static_cast<std::size_t>(n), stdout);
                count -= n;
            }
        }
        else if (command == "noterm")
            ::signal(SIGTERM, SIG_IGN);
        else if (command.rfind("sleep=", 0) == 0)
        {
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(command.c_str() + 6)));
        }
        else if (command == "stdin")
        {
            long total = 0;
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0;)
                total += static_cast<long>(n);
            std::printf("stdin=%ld\n", total);
        }
        else if (command.rfind("exit=", 0) == 0)
        {
            std::fflush(stdout);
            return std::atoi(command.c_str() + 5);
        }
    }
    std::fflush(stdout);
    return 0;
}
