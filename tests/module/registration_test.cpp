// The registration resource as the host finds it in the built module file, and the host's
// refusal of a module without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#endif

#include "host/module_loader.h"
#include "plugin/resources/registration_format.h"
#include "tests/module/module_host.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WrittenResource() {
    std::ifstream in(CHROMAKEY_REGISTRATION_RESOURCE, std::ios::binary);
    EXPECT_TRUE(in) << CHROMAKEY_REGISTRATION_RESOURCE;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ModuleRegistration, ModuleFileHoldsTheWrittenResource) {
    const Bytes written = WrittenResource();
    ASSERT_EQ(written.size(), 358u);
    EXPECT_EQ(host::ReadRegistrationBytes(CHROMAKEY_MODULE_PATH), written);
}

// The resource names the entry point the host resolves, and the version global setup reports.
TEST(ModuleRegistration, ResourceMatchesWhatTheModuleDoes) {
    const registration::RegistrationInfo info = host::ReadModuleRegistration(CHROMAKEY_MODULE_PATH);
    EXPECT_EQ(info.entryPoint, "EffectMain");
    EXPECT_EQ(info.matchName, "VRNX Legacy Key Chroma");
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(h->out().version), info.effectVersion);
}

#if !defined(_WIN32)
// strip and --gc-sections keep the section; the stripped module still loads and runs.
TEST(ModuleRegistration, StrippedModuleKeepsItsResource) {
    EXPECT_EQ(host::ReadRegistrationBytes(CHROMAKEY_STRIPPED_MODULE_PATH), WrittenResource());
    host::Host h(host::LoadModule(CHROMAKEY_STRIPPED_MODULE_PATH));
    EXPECT_EQ(h.GlobalSetup(), 0);
    EXPECT_EQ(h.GlobalSetdown(), 0);
    EXPECT_TRUE(h.Leaks().empty());
}

// A name without a directory is the file in the current directory, the one whose registration
// resource the host read, and not a library of that name anywhere on the loader's search path.
TEST(ModuleRegistration, BareFileNameIsTheFileInTheCurrentDirectory) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "bare-name-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path before = fs::current_path();
    fs::copy_file(CHROMAKEY_MODULE_PATH, dir / "bare_name_module.so");
    fs::current_path(dir);
    std::string failure;
    try {
        host::Host h(host::LoadModule("bare_name_module.so"));
        EXPECT_EQ(h.module().path(), "bare_name_module.so");
        EXPECT_EQ(h.GlobalSetup(), 0);
        EXPECT_EQ(h.GlobalSetdown(), 0);
    } catch (const host::ModuleLoadError& e) {
        failure = e.what();
    }
    fs::current_path(before);
    fs::remove_all(dir);
    EXPECT_EQ(failure, "");
}
#endif

bool TestModuleRan() {
#if defined(_WIN32)
    char value[8];
    return GetEnvironmentVariableA("CHROMAKEY_TEST_MODULE_LOADED", value, sizeof value) != 0;
#else
    return std::getenv("CHROMAKEY_TEST_MODULE_LOADED") != nullptr;
#endif
}

// Loads and unloads the module with the system loader, and takes away the mark its code left:
// shows that TestModuleRan would see the module being loaded.
bool MarksWhenLoaded(const char* path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return false;
    FreeLibrary(module);
    const bool marked = TestModuleRan();
    SetEnvironmentVariableA("CHROMAKEY_TEST_MODULE_LOADED", nullptr);
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    dlclose(module);
    const bool marked = TestModuleRan();
    unsetenv("CHROMAKEY_TEST_MODULE_LOADED");
#endif
    return marked && !TestModuleRan();
}

// Refused before it is loaded: none of the module's code runs.
TEST(ModuleRegistration, ModuleWithoutResourceIsRefusedUnloaded) {
    ASSERT_FALSE(TestModuleRan());
    try {
        host::LoadModule(CHROMAKEY_NO_RESOURCE_MODULE_PATH);
        ADD_FAILURE() << "loaded a module without a registration resource";
    } catch (const host::ModuleLoadError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("has no registration resource"));
        EXPECT_THAT(e.what(), testing::HasSubstr(CHROMAKEY_NO_RESOURCE_MODULE_PATH));
    }
    EXPECT_FALSE(TestModuleRan());
    EXPECT_TRUE(MarksWhenLoaded(CHROMAKEY_NO_RESOURCE_MODULE_PATH));
}

TEST(ModuleRegistration, ModuleWithMalformedResourceIsRefusedUnloaded) {
    ASSERT_FALSE(TestModuleRan());
    try {
        host::LoadModule(CHROMAKEY_MALFORMED_RESOURCE_MODULE_PATH);
        ADD_FAILURE() << "loaded a module with a malformed registration resource";
    } catch (const host::ModuleLoadError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(CHROMAKEY_MALFORMED_RESOURCE_MODULE_PATH));
        EXPECT_THAT(e.what(),
                    testing::HasSubstr(std::string(CHROMAKEY_MALFORMED_RESOURCE_MODULE_PATH) +
                                       ": its registration resource "));
    }
    EXPECT_FALSE(TestModuleRan());
    EXPECT_TRUE(MarksWhenLoaded(CHROMAKEY_MALFORMED_RESOURCE_MODULE_PATH));
}

TEST(ModuleRegistration, FileThatIsNoModuleIsRefused) {
    try {
        host::LoadModule(CHROMAKEY_REGISTRATION_RESOURCE);
        ADD_FAILURE() << "loaded a file that is no module";
    } catch (const host::ModuleLoadError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(CHROMAKEY_REGISTRATION_RESOURCE));
    }
}

#if defined(_WIN32)
// A resource of the type named "PIPL", id 16000, in the neutral language.
TEST(ModuleRegistration, DllResourceIsNamedTypeNeutralLanguage) {
    HMODULE image = LoadLibraryExA(CHROMAKEY_MODULE_PATH, nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceExA(image, "PIPL", MAKEINTRESOURCEA(16000),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    EXPECT_NE(found, nullptr);
    if (found != nullptr) {
        EXPECT_EQ(SizeofResource(image, found), 358u);
    }
    FreeLibrary(image);
}

std::string VersionText(const std::vector<char>& info, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\000004B0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return "";
    return std::string(static_cast<const char*>(value));
}

TEST(ModuleRegistration, DllCarriesVersionInformation) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(CHROMAKEY_MODULE_PATH, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(CHROMAKEY_MODULE_PATH, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS,
              (DWORD{CHROMAKEY_VERSION_MAJOR} << 16) | CHROMAKEY_VERSION_MINOR);
    EXPECT_EQ(VersionText(info, "ProductName"), "Chroma Key");
    EXPECT_EQ(VersionText(info, "OriginalFilename"), "chromakey.dll");
    EXPECT_THAT(VersionText(info, "FileDescription"), testing::HasSubstr("chroma-key"));
}
#endif

}  // namespace
