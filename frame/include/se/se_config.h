// se_config.h - the settings in which one build of the frame differs from another.
//
// Each deliverable chooses them once, in its CMakeLists.txt, through se_add_plugin()
// (cmake/se_frame.cmake), which compiles the frame for it with these definitions:
//
//   SE_FRAME_VERSION            frame version written into sdk_version (2230, 2240, ...)
//   SE_FRAME_VERSION_EVERY_CALL 1: getModuleProperties writes sdk_version before it looks at
//                               the index; 0: it writes nothing for an index other than 0
//   SE_FRAME_HAS_GUI            1: makeModule answers object type 2 with a GUI object
//   SE_FRAME_HANDLE_WORDS       32-bit words in a process-function handle (3 or 4)
//   SE_FRAME_ASSERTIONS         1: development assertions are active in every build
#ifndef SE_CONFIG_H
#define SE_CONFIG_H

#ifndef SE_FRAME_VERSION
#error "SE_FRAME_VERSION is not set: build the frame through se_add_plugin() or se_add_frame()"
#endif
#ifndef SE_FRAME_VERSION_EVERY_CALL
#define SE_FRAME_VERSION_EVERY_CALL 0
#endif
#ifndef SE_FRAME_HAS_GUI
#define SE_FRAME_HAS_GUI 0
#endif
#ifndef SE_FRAME_HANDLE_WORDS
#define SE_FRAME_HANDLE_WORDS 3
#endif
#ifndef SE_FRAME_ASSERTIONS
#define SE_FRAME_ASSERTIONS 0
#endif

#if SE_FRAME_HANDLE_WORDS < 1
#error "a process-function handle has at least its entry word"
#endif

#endif  // SE_CONFIG_H
