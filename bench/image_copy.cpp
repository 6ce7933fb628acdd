// How fast the image copy writes: 1024-byte chunks, each flushed, then fsync.
// Usage: bench_image_copy [MEGABYTES [DIRECTORY]]   (default 64 MB in /tmp)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image_file_copy.h"
#include "output/message_output.h"

int main(int argc, char** argv) {
    const long lMegabytes = argc > 1 ? std::atol(argv[1]) : 64;
    const std::string strDirectory = argc > 2 ? argv[2] : "/tmp";
    const std::string strSource = strDirectory + "/zerivod-bench-source.bin";
    const std::string strTarget = strDirectory + "/zerivod-bench-target.bin";
    if (lMegabytes <= 0) {
        std::fprintf(stderr, "usage: %s [MEGABYTES [DIRECTORY]]\n", argv[0]);
        return 2;
    }

    FILE* pSource = std::fopen(strSource.c_str(), "wb");
    if (!pSource) {
        std::perror(strSource.c_str());
        return 1;
    }
    std::vector<char> achBlock(1 << 20);
    for (size_t i = 0; i < achBlock.size(); ++i) {
        achBlock[i] = static_cast<char>(i * 31);
    }
    for (long i = 0; i < lMegabytes; ++i) {
        std::fwrite(achBlock.data(), 1, achBlock.size(), pSource);
    }
    std::fclose(pSource);

    // Progress goes nowhere; only the copy is timed.
    OutputConstructor();
    FILE* pNull = std::fopen("/dev/null", "w");
    G_pOutputMessageHandle->SetStreams(pNull, pNull, nullptr);
    const auto tStart = std::chrono::steady_clock::now();
    const int iResult = WriteFwImageFile(strSource.c_str(), strTarget.c_str());
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    OutputDestructor();
    std::fclose(pNull);
    std::remove(strSource.c_str());
    std::remove(strTarget.c_str());

    if (iResult != 0) {
        std::fprintf(stderr, "copy failed: %d\n", iResult);
        return 1;
    }
    std::printf("image copy: %ld MB in %.3f s = %.1f MB/s (1024-byte chunks, flushed each)\n",
                lMegabytes, dSeconds, static_cast<double>(lMegabytes) / dSeconds);
    return 0;
}
