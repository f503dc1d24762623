// Process entry of Quillmere.
#include <iostream>

int main() {
    // The window host (GTK and WebKitGTK) is not part of this build yet; the commands are reachable
    // headlessly through quillmere-invoke.
    std::cerr << "quillmere: the desktop window host is not built yet; use quillmere-invoke to run commands\n";
    return 1;
}
