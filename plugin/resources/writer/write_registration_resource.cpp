// Writes the registration resource to the file named on the command line. Runs on the build
// machine; the module's build links the file into the module.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "plugin/resources/registration_resource.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_registration_resource OUTPUT\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(registration::kRegistrationResource.data()),
                  static_cast<std::streamsize>(registration::kRegistrationResource.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            std::fprintf(stderr, "write_registration_resource: cannot write %s\n",
                         partial.string().c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "write_registration_resource: cannot create %s\n",
                     target.string().c_str());
        return 1;
    }
    return 0;
}
