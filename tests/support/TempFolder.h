// A fresh folder under /tmp, removed with everything in it when destroyed.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <string>

struct TempFolder {
    std::string path;
    TempFolder()
    {
        char name[] = "/tmp/zentaro-test-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
        path = name;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
};
