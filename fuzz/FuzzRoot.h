#pragma once

#include <cstdlib>

// Points OXW_ROOT at a fresh temporary folder, so that what a target writes (history files,
// logs) never reaches a real installation.
inline void UseTemporaryOxwRoot()
{
    static char root[] = "/tmp/oxw-fuzz-root-XXXXXX";
    if (mkdtemp(root) != nullptr) {
        setenv("OXW_ROOT", root, 1);
    }
}
