// Process entry of Quillmere.
#include "app/run.hpp"

int main(int argc, char** argv) { return orvane_lib::run(argc, argv); }
