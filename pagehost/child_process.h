// pagehost's entry: picks the process role from the engine's "type" switch, creates the
// application object for it, runs the start-up duties every pagehost process shares (page
// view, local log, usage report, crash keys, start event, module-load block) and hands
// over to the engine's child-process main, whose answer becomes the exit code.
#pragma once

namespace pagehost {

// The whole run of the program; answers the exit code (0 or more). A renderer calls
// |install_bridges| once before the engine runs, to install the page bridges' factories,
// and |finish_bridges| (when given) once after it has ended, to let their work end.
int RunChildProcess(int argc,
                    char** argv,
                    void (*install_bridges)(),
                    void (*finish_bridges)() = nullptr);

}  // namespace pagehost
