// A scripted tour of each sample map through the real program, as a player
// sees it (under a display: xvfb-run -a -s "-screen 0 1280x1024x24"
// build/bench/bench_program_tour). The tours are tests/sample/program_tour.hpp's:
// on "Sample" the crates and lamp, the grass and shrubs, the pond, the
// corridor's window and back; on "Sample-Waves" twenty zeds shot, blown up
// and burnt in the hall, with blood and severed pieces.
//
// Tour/<map>_<size>: the tour at the default settings (MSAA 4, anisotropy as
// the program picks it), after a start that fills the caches (the sitting
// below took the first case with empty ones), with BH_FIXED_STEP=30, so every run plays the same
// frames. From the program's per-frame lines (BH_FRAME_TIMES), frames 3 on:
// the median (the iteration time), 99th percentile and worst frame, the
// worst frame's number, its GPU passes (as counters "gpu_<pass>", from the
// line two frames on: a frame is recorded while the game makes the next, and
// its passes come back during the one after; before the frames were recorded
// on a thread of their own, the next frame's line) and the main thread's processor
// time per frame (cpu_ms; the driver's threads are not in it).
// StartToFirstFrame/<warm|cold>: `--map <map> --window 1280x720 --frames 3`,
// from the start to the first picture's hand-over to the window (first_frame_s,
// the renderer's first_frame_shown on the log's clock) and to the end of the
// third frame (third_frame_s: what first_frame_s was until the figures below
// found it a frame late; before the frames were recorded on a thread of their own, to the
// end of the second with `--frames 2`, and before the picture was presented
// from a thread of its own, to the first frame's end with `--frames 1`: each
// the same moment less a frame) and to
// the exit (the iteration time); warm runs find the caches of the run
// before, cold ones an XDG_CACHE_HOME of their own (no pipeline cache, no
// driver shader cache).
//
// Goals (a machine at most half loaded): no frame over 3 times the map's
// median and none over 1 s; a median of at most 100 ms at 1280 x 720; the
// first frame within 1 s warm and 3 s cold.
//
// Recorded on lavapipe, 16 cores shared with other builds and test runs
// (the load average of each sitting given; figures swing with it):
//   before, anisotropy 8 (the old default), Sample at 1280 x 720, load 23 to
//     61: single frames of 179 s (frame 40, the tiled floor at a walking
//     camera's grazing angle), 135 s and 119 s (in the grass); median 142 ms
//     over the 180 frames it reached in nine minutes
//   before, anisotropy 1 but no first-draw warm-up, Sample at 640 x 480, load
//     48: median 70 ms, p99 165, worst 2,479 ms at frame 170 (the first look
//     over the grass: 2,398 ms of the main camera's opaque pass, the driver
//     building the shrubs' shader variant); that view alone: 2.7 s with empty
//     caches, 0.67 to 1.1 s warm, 79 ms on the second look
//   after (plain filtering on a processor, first-draw warm-up), load 74 to 80
//     falling to 35 (cold caches for the first case):
//     Tour/sample_1280x720  median 187 ms, p99 400, worst 1,074 at frame 170
//                           (main camera opaque 919), cpu 5.4 ms a frame;
//                           a warm rerun of that view: 116 ms at load 35 to 47
//     Tour/sample_640x480   median 80 ms, p99 141, worst 471 at frame 315 (the
//                           window breaking), cpu 3.4 ms
//     Tour/waves_1280x720   median 112 ms, p99 344, worst 364 at frame 325
//                           (the flamethrower), cpu 7.7 ms
//     Tour/waves_640x480    median 90 ms, p99 192, worst 195 at frame 329,
//                           cpu 4.9 ms
//     StartToFirstFrame     Sample 0.67 s warm, 6.3 s cold; Sample-Waves 0.47 s
//                           warm, 2.4 s cold (load about 20 to 40); the
//                           cold start pays the driver's shader builds of
//                           every material, now all in the first frame
//   after, warm caches, load 7 to 9 (under half loaded):
//     Tour/sample_1280x720  median 89 ms, p99 166, worst 909 at frame 170 (the
//                           warp over the grass; main camera opaque 855),
//                           cpu 6.1 ms: the median and 1 s goals met, the 3x
//                           median goal not (that one frame)
//   the load then rose from 9 to 97:
//     Tour/waves_1280x720   median 153 ms, p99 649, worst 699 at frame 337
//     StartToFirstFrame     Sample 0.89 s warm, 6.4 s cold; Sample-Waves
//                           0.71 s warm, 1.9 s cold
// Frame 170's second was the flickering ceiling's glow material (it follows
// a material sequence): from frame 33 on it binds another base texture (a
// block-compressed one where the start had none), and lavapipe builds a new
// shader variant for the new set of bound textures at the first draw that
// uses it, the first time the main camera sees the ceiling (leaving that
// one material out of the frame took the frame to 128 ms). Now each look a
// material following sequences can take is drawn once, out of sight, in the
// first frame. Before (main) and after, one sitting each, Sample at 1280 x 720:
//   load 49 to 62, before: median 226 ms, p99 532, worst 1,393 at frame 170
//                          (main camera opaque 1,262), 6.2 times the median
//   load 40 to 46, after:  median 161 ms, p99 237, worst 505 at frame 315
//                          (the window breaking; main camera opaque 427),
//                          3.1 times the median; frame 170 no longer stands out
//   load 39 to 42, before: median 264 ms, p99 635, worst 1,401 at frame 170
//                          (5.3 times the median)
//   load 32 to 39, after:  median 250 ms, p99 504, worst 766 at frame 315
//                          (3.1 times the median)
//   Tour/waves_1280x720, load 18 to 32: before median 188 ms, worst 696 at
//     frame 310 (3.7 times); after median 208 ms, worst 793 at frame 307
//     (3.8 times: the flamethrower, left as it was)
//   StartToFirstFrame, load 48 to 56: before Sample 1.78 s warm, 9.1 s cold;
//     after 2.27 s warm, 11.5 s cold (the one more glow variant the first
//     frame builds, about 0.6 s cold, and the load's swing). The cold start
//     is the driver building about 22 shader variants in the first frame's
//     draws (0.3 to 0.9 s each on its queue thread: the glow kind's five
//     0.4 to 0.9 s, the environment map's, the overlay's and two baked ones
//     0.35 to 0.8 s); creating the 14 pipelines themselves takes 140 ms. A
//     warm start still rebuilds one glow variant (0.6 to 0.9 s) in each of
//     the first few runs on a new cache: the driver's cache gains one a run,
//     and with all of them in it a warm start takes 1.0 to 1.2 s at load 38
//     to 49.
//
// The per-pixel light loop and the vertex shader (Tour/waves_1280x720, warm
// caches; the machine shared, loads given):
//   lights per camera over the whole tour: at most 2 for the main camera (the
//     sun, at times one point light), none for the other three cameras, so
//     the loop was not the fight's cost; culling each camera's list to its
//     view changes nothing here. Per material kind (a timestamp after each
//     kind's draws, load 27): the main camera's opaque standard draws 85 ms a
//     frame, the map's glow surfaces 52, the particles (flames, smoke) 60, translucent
//     standard draws 29; a zed right in front of the camera about 55 ms alone
//   lavapipe's submitting thread (vertex shading and triangle setup, serial),
//     processor time over the first 200 frames, two runs side by side: 8.7 s
//     before, 8.3 s with the vertex shader's cheaper normal and position (load
//     50); 8.2 s then 5.0 s once each draw goes only to the parts of the
//     picture that the weapon's view leaves open and its bounds reach (25 to
//     64 parts behind the weapon: every zed was shaded that many times, up to
//     470,000 triangles a frame; load 20 to 30); main-thread cpu_ms 7.6 to 6.6
//   back to back, load 28 to 42: before median 319 ms, p99 1,145, worst 1,244
//     at frame 321, cpu 6.7 ms; after median 331 ms, p99 1,260, worst 1,388 at
//     frame 321, cpu 8.4 ms (the cheaper vertex shader alone): the same
//     within the load's swing; with the parts too, load 35 to 27: median 265
//     ms, p99 1,371, worst 1,507 at frame 336, cpu 7.2 ms. The 100 ms median
//     was not reached at these loads (the machine over twice loaded)
//
// All of the above together, warm caches, 1280 x 720, a quieter machine:
//   load 10 to 14: Sample median 72 ms, p99 126, worst 669 at frame 29 (main
//     camera opaque 580): the walk's first sight of a material that the first
//     frame had only behind the weapon's cover, a draw that went to no part
//     and so never ran; Sample-Waves median 98 ms, p99 301, worst 312 at frame
//     329 (the flamethrower, 3.2 times the median), cpu 5.4 ms
//   once such a draw is warmed up out of sight like one out of view, load 3
//     to 7: Sample median 75 ms, p99 126, worst 411 at frame 315 (the window
//     breaking: the glass effect's materials first drawn when it spawns, 5.5
//     times the median), cpu 6.0 ms; frame 29 no longer stands out
//
// Crowd/waves_<size>: forty zeds of six kinds spawned in the hall at frames 20
// to 98 come at a player who stands (god mode) and watches; the figures are
// of frames 120 to 300 (zeds_spawned counts them). The goal is at most 4 ms of
// main-thread CPU a frame with forty zeds and six player bodies on screen.
// Crowd/coop_<size>: the same forty zeds in a co-op match of six, the
// host's frames measured: five clients (real programs on the loopback
// interface, 160 x 90 windows, caches of their own) stand in a row before the
// host, facing it, the zeds behind and among them; the host's own body is its
// first-person view. The figures are of the host's frames from 250 on (the
// zeds' arrival), or from the frame after the last client's body came if
// later (first_frame; bodies counts them). The clients' own renderers share
// the machine, so its load is at least theirs. First run, main at d96113e,
// load 37 (four helpers building): median 263 ms, cpu 6.5 ms a frame.
// The main thread's time (perf on its thread alone, the Sample-Waves tour at
// 1280 x 720, warm caches, load about 30): 22 % presenting (lavapipe's X11
// path without DRI3 sends the whole picture over the display's socket,
// 3.7 MB a frame: the kernel's copy and the waits for the server; it scales
// with the window, which is most of the gap between the 1280 x 720 and 640 x
// 480 cpu_ms), 10 % in the driver's command recording and its frees at the
// command buffer's reset, 9 % recording the cameras, 6 % collecting the
// draws, 7 % animating and skinning the zeds, 2 % their vertex light, 1.6 %
// the frame-time lines themselves. Each draw now binds its pipeline, sets,
// constants and mesh once for all the parts of the picture it reaches (before,
// once for each part: 25 to 64 parts behind the weapon), so the driver copies
// about half the commands. Crowd/waves_1280x720 cpu_ms, main and this in
// turn: 7.2 then 6.0 ms (load 19 to 32), 6.5 then 5.7 ms (load 25 to 43); at
// load 18 to 49 main had 5.3 ms. Tour/waves_1280x720, the whole tour's mean:
// 6.0 then 5.1 ms (load 28 to 55). The 4 ms goal is not met at these loads.
//
// The fight's fill (Tour/waves_1280x720, warm caches, by hand through the
// program's frame_time lines; the machine shared, load 13 to 45 all along):
//   lavapipe's fragment shaders are most of the frame (perf: 85% of the
//   samples in its compiled code), and it runs every branch of a shader: a
//   lit material paid the compare lookups of all four shadow maps at every
//   fragment and light with no shadowed light anywhere (leaving the lookup
//   out altogether took the main camera's opaque pass from 12 to 7 or 8
//   times the frame's fixed passes, gamma ramp, 2D layer and present). Now
//   the four maps are quarters of one image read by one lookup, the glow
//   shader layers one glow colour (a texture read and six powers fewer) and
//   the refill after the hit blur reads the picture itself, not a copy
//   - main camera opaque against the fixed passes: main 11.3 to 12.0, after
//     6.7 to 10.7 (the same tour, runs taken alternately)
//   - processor time of the whole run (the driver's threads included): main
//     371 to 544 s, after 438 to 504 s; medians 134 / 122 ms at load 14 to 16
//     (main, after, back to back), 171 / 209 ms at load 25 to 39 (after on
//     a new driver cache): the 100 ms median was not measured at these loads
//   - Tour/waves_1280x720 itself, back to back, load 27 to 35: main median
//     272 ms, p99 676, worst 714 at frame 285, cpu 5.5 ms; after median 197
//     ms, p99 418, worst 452 at frame 311, cpu 5.6 ms (main camera opaque in
//     the worst frame 423 -> 254 ms, the refill 21.7 -> 3.7)
//   - Tour/sample_1280x720, back to back: main at load 24 to 29 median 202
//     ms, p99 342, worst 392 at frame 315; after at load 40 to 55 median 174
//     ms, p99 375, worst 532 at frame 315 (the window breaking, as before)
//   - what did not pay: drawing the opaque draws nearest first (one trial,
//     load 4 to 29: the same share of the frame, which fits the renderer's
//     note that lavapipe shades a multisampled fragment whatever its depth
//     test; a depth pre-pass would meet the same, so none was built)
//   - the program destroys its device and instance before it exits (the
//     driver's cache threads end with them); a new cache still gains a few
//     entries a run (28, 32, 35, 36 files over four warm starts of Sample),
//     likely the variants of draws whose textures arrive at other frames
//   - StartToFirstFrame warm, load 22 to 31, back to back: main Sample 1.26
//     s, Sample-Waves 0.68 s; after 1.42 to 1.53 s and 0.56 to 0.74 s (the
//     same within the swing; 0.73 / 0.69 s for main at load 2 to 5)
//
// The cold start's shader variants (StartToFirstFrame/Sample_cold): in the
// first frame lavapipe built 21 fragment-shader variants, one for each
// pipeline and set of bound texture formats (a texture's format, its single
// level or mip chain, its sampler): the standard kind three for its one
// opaque pipeline (RGBA8, BC1 and BC3 base textures), the glow kind five
// (each reading all eleven of its textures and eight combiner stages, 46 to
// 50 KB of code each in the driver's cache), the baked kind four. Now a
// glow look's pipeline reads only the textures of the parts it has (its
// glow layer, mask, cross-fade, detail, colour modifier and combiner
// stages, named by a pipeline constant), and on a processor device the map's
// block-compressed textures are decoded at upload (while the map's texture
// bytes stay within 256 MB: the sample's are 0.3 MB), so the standard and
// baked kinds build one variant fewer for each format: 629 KB of variants in the
// driver's cache before, 561 KB with the glow pipelines alone, 471 KB with
// both. One sitting, cold runs in turn, 1280 x 720:
//   load 13 to 14: Sample main 8.6 s, 9.1 s; glow pipelines alone 7.9, 7.0 s
//   load 15 to 16: glow pipelines alone 9.1, 7.0 s; both 5.9, 6.3 s
//   load 21 to 24: Sample main 7.6, 7.5 s; both 6.3, 4.7 s; Sample-Waves main
//     1.9 s, both 2.1 s; warm starts (the second and third on one cache)
//     Sample main 1.72, 1.73 s, both 0.89, 0.79 s (load 25 to 26);
//     Tour/sample_1280x720 warm, main at load 30: median 234 ms, p99 454,
//     worst 719 at frame 315; both at load 37: median 175 ms, p99 322, worst
//     482 at frame 315 (the decoded textures are cheaper to sample too)
// The pictures of both tours at 640 x 480 (17 frames) are the same to the
// bit with the glow pipelines; the decoded textures move some pixels by up
// to 5 of 255 (the driver's own block decoding rounds apart), which does not
// show. Still over 3 s cold: what every lit variant carries, measured by the
// cache's bytes (load-independent): the light loop 15 %, the served game's
// fog (sRGB round trips with pow) 11 %, the four shadow-map reads 7 %.
//
// What a map shows only mid-game is now drawn out of sight from its first
// frame as well: every material of the effect library, every decal splat, the
// level's pickup models (they appear at the match start, frame 10), the
// inventory's view models (hidden until brought up), and every full-screen
// pass with the refill of each camera's multisampled image after one, over
// no pixel (the hit blur first came with a siren's scream, frame 86). Warm
// caches, 1280 x 720, main's binary then this one back to back, one warm run
// after one cold run each on a cache of its own; the machine over twice
// loaded, so the medians swing with it:
//   Sample, load 23 to 35: before median 144 ms, p99 276, worst 348 at frame
//     315 (the window breaking; main camera opaque 266), 2.4 times; warm-up
//     draws mid-game at frames 10 (the pickups) and 420 (the first shot's
//     bullet hole). After: median 146 ms, p99 314, worst 326 at frame 357
//     (2.2 times); frame 315 312 ms (main camera opaque 127), no draw of a
//     material first seen mid-game in the whole tour
//   Sample-Waves, load 26 to 56: before median 215 ms, p99 725, worst 850 at
//     frame 308 (the flamethrower's fill: main camera opaque 713), 4.0 times;
//     warm-up draws mid-game at frames 10, 104 (the vomit decals, 128 ms) and
//     249 (the flamethrower brought up). After: median 238 ms, p99 671, worst
//     709 at frame 322 (the flames' fill again, opaque 348 and blended 199),
//     3.0 times; none mid-game. The flame frames (300 to 340) are fill, not
//     first draws
//   start to the second frame (the log's clock), load 25 to 39: warm Sample
//     3.0 s before, 3.4 s after, Sample-Waves 1.38 and 1.44 s; cold (one run
//     each, a new cache) Sample 9.5 s before, 10.9 s after: the first frame
//     now builds the variants of what could come later (112 effect
//     materials, the decals, the pickups and view models, three passes)
//
// All four of the above together (main after the merge), warm caches but the
// first cases, one sitting with the load falling from 14 to 5:
//   Tour/sample_1280x720  median 55 ms, p99 73, worst 74 at frame 44 (1.35
//                         times), cpu 6.8 ms
//   Tour/sample_640x480   median 33 ms, p99 41, worst 52 at frame 388 (1.6
//                         times), cpu 3.4 ms
//   Tour/waves_1280x720   median 87 ms, p99 255, worst 279 at frame 309 (3.19
//                         times: the flamethrower's flames, main camera opaque
//                         219 ms), cpu 5.1 ms
//   Tour/waves_640x480    median 51 ms, p99 135, worst 140 at frame 321 (2.8
//                         times), cpu 4.4 ms
//   Crowd/waves_1280x720  median 121 ms, worst 183, cpu 6.4 ms (40 zeds)
//   Crowd/waves_640x480   median 90 ms, worst 150, cpu 5.9 ms
//   StartToFirstFrame     Sample 0.93 s warm, 7.95 s cold; Sample-Waves
//                         0.65 s warm, 2.5 s cold
// Met: the medians, no frame over 1 s, the warm start, 3 times the median on
// Sample; not met: the flame frames on Sample-Waves at 1280 x 720 (just over
// 3 times), Sample's cold start and the main thread's 4 ms.
//
// Where the cold start goes (StartToFirstFrame/Sample_cold; perf over the
// whole process, load about 8): 74 % of the samples on the one lavapipe
// thread that runs the command buffers (65 % LLVM's code generation, 11 %
// its passes), the main thread 5 %, creating pipelines 2 %, shaderc none
// (the SPIR-V is prebuilt). The first frame's passes: the out-of-sight
// warm-up draws 4.6 s, the full-screen passes' warm-up 0.3, the main camera
// 0.4. The driver's cache after a cold start held 29 entries (26 fragment
// shader variants, 3 vertex), 844 KB of machine code; a variant takes 0.1 s
// (13 KB: the overlay's one colour) to 0.45 s (58 KB: the baked kind), the
// lit ones about 8 ms a KB (the entries' write times). Of a lit standard
// variant's 38 KB the light loop is 27 % (13 % of it the shadow-map lookup),
// the fog 16 % (each taken out in turn); some 21 KB is the driver's own work
// that every variant carries (interpolation, the 4x multisampled depth test,
// the sRGB target's output). Now, with no picture changed (the tours'
// screenshots at 640 x 480 the same to the bit):
//   - textures are read alike where the sampler cannot change what they give
//     (a 2D image's third address mode, the level filter of a one-level
//     image): the standard kind's opaque and blended pipelines had built two
//     variants each with the same code (29 -> 27 entries)
//   - the served fog's colour as stored values comes with the view block (one
//     sRGB conversion of three fewer in each fogged variant: 0.7 KB)
//   - the baked kind calls its detail stage and its fog once (three fog and
//     two detail call sites before): 58 -> 47 KB for each of its 3 variants
//   Sample 844 -> 729 KB (-14 %), Sample-Waves 277 -> 238 KB (16 -> 15
//   entries). What did not pay: the cull mode as dynamic state (the same
//   variants), the light index through subgroupBroadcastFirst (the same
//   code), the shadow slot's matrix read at fixed indices (+25 %).
//   StartToFirstFrame, main then this, twice back to back, load 8 to 16 (the
//   swing of the load is larger than the change; the code is not):
//     Sample cold 6.96 / 4.29 s, then 8.82 / 6.94 s; warm 0.76 / 0.61, then
//     0.96 / 1.05 s; Sample-Waves cold 2.12 / 2.96, then 3.53 / 2.93 s; warm
//     0.54 / 0.54, then 0.61 / 0.87 s
//   by hand, cold starts in turn, load 19 to 23: Sample main 7.67, 6.95 s,
//     this 6.69, 5.66 s (the process's processor time 8.9, 8.0 s against
//     7.8, 6.9 s: 12 to 14 % less, as the code); Sample-Waves 2.87 / 2.25 s
// Still not met: Sample cold within 3 s. Even Sample-Waves's 238 KB takes 2 to
// 3 s, built one variant after another on that one thread; 3 s needs about a
// third of Sample's code or building in parallel (a second device on other
// threads drawing the same warm-ups would fill the driver's cache, where the
// first device finds variants by their code and state), or moving what only
// mid-game shows (the effects' and decals' kinds, the overlay, the passes:
// about a fifth of the code) off the first frame. A warm start on a new cache
// still builds 3, then 1 variants again (the standard blended kind's and the
// baked kind's second ones and the 2D layer's: the same code, keyed apart),
// 0.3 to 0.8 s in those runs.
// The main thread's share (perf on its thread alone, Crowd/waves_1280x720,
// frames 120 on, load 8 to 18): 21 % presenting (lavapipe's X11 path waits
// for the frame, then writes the 3.7 MB picture into the display's socket
// with the calling thread), 16 % collecting the draws (the zeds' skinned
// meshes: bounds, an index check and the copy into the buffer), 14 % the
// zeds' animation and skinning, 8 % recording the cameras (the driver's
// command copies and a node made and freed per draw for the warm-up set),
// 3 % the log's line writes. Now the window's frames are presented from a
// thread of the renderer's own (the queue under one lock, the swapchain
// rebuilt only once that thread is idle, a stale swapchain seen at the next
// frame), so the main thread goes on to the next frame while the picture is
// handed over and the GPU draws; a camera binds each mesh buffer's indices
// once, a mesh just bound not again, and looks the warm-up set up without
// making a node; a mesh update checks only indices that changed. Pictures
// unchanged (render_tests, sample_tests). cpu_ms, main's binary and this one
// in turn (the machine shared, loads given):
//   Crowd/waves_1280x720  load 8 to 18: 9.4 / 4.8, 7.2 / 5.8, 8.9 / 6.2 ms
//                         (the present thread alone); load 23 to 34 (all of
//                         it): 7.2 / 6.0, 8.1 / 6.3 ms; the benchmark
//                         itself at load 31 to 39: 6.5 ms (median 232 ms),
//                         main by hand at load 30: 7.9 ms (median 246 ms)
//   Crowd/waves_640x480   load 20 to 44: 6.4 / 6.3, 6.4 / 6.1 ms (a third of
//                         the picture to hand over)
// The frame medians stay within the load's swing. The 4 ms goal is not met at
// these loads: what is left is the zeds' animation and skinning, their
// meshes' copies, the driver's command copies and the game's own systems.
// The flame frames (Sample-Waves, frames 250 to 345, the flamethrower poured
// while the camera climbs to the ceiling; by hand through the program's
// frame_time lines, warm caches). The sample's flames are alpha-blended
// sprites (the smoke look, two or three effects of up to 130 quads in view,
// many right at the muzzle), and that style was drawn as an unlit standard
// material: lavapipe runs every branch, so each of their fragments paid the
// light loop, the shadow-map read and the lightmap of a lit surface. Leaving
// the translucent standard draws out took the worst frame to the others'
// (1.9 times the median, load 23). Lavapipe's timestamps do not split a
// render pass: the sprites' fill lands in the "cam0_opaque" lap (opaque 381
// ms, blended 30 in that worst frame; 127 and none without the sprites). Now
// the regular and alpha-blended sprites draw through the unlit kind (the
// fight's pictures at frames 260 to 325 equal main's to the bit):
//   processor time of the whole tour, every thread: main 478 s, after 375
//     s (load 10 to 43); with no such sprites at all 256 s
//   load 6 to 9, back to back: before median 96 ms, worst 275 at frame 309
//     (2.86 times); after median 93 ms, worst 183 at frame 309 (1.97 times)
//   after, load 10 to 39: 2.07 and 2.26 times (medians 194 and 140 ms)
//   back to back again: main at load 4 to 13 median 121 ms, worst 381 at
//     frame 308 (3.16 times), 499 s; after at load 12 to 24 median 158 ms,
//     worst 337 at frame 309 (2.14 times), 400 s
//   640 x 480, load 29 to 40: main median 137 ms, worst 410 (3.0 times),
//     191 s of processor time; after median 129 ms, worst 313 (2.4 times), 151 s
// What did not pay: fading sprites out as they come within twice their
// size of the camera (a screen-filling layer gone): within the load's
// swing (1.9 and 2.8 times against 2.1 and 2.3), so the look stays as it was.
//
// All of the above together (main after the merge), warm caches but the
// first cases, one sitting with the load rising from 2.5 to 21 (the co-op
// cases' six programs last):
//   Tour/sample_1280x720  median 65 ms, p99 92, worst 94 at frame 252 (1.43
//                         times), cpu 4.4 ms
//   Tour/sample_640x480   median 40 ms, p99 51, worst 53 (1.33 times), cpu 4.1
//   Tour/waves_1280x720   median 101 ms, p99 188, worst 198 at frame 284
//                         (1.96 times), cpu 5.3 ms
//   Tour/waves_640x480    median 59 ms, p99 105, worst 111 (1.90 times), cpu 5.1
//   Crowd/waves_1280x720  median 147 ms, cpu 6.5 ms; 640 x 480: 91 ms, 6.1 ms
//   Crowd/coop_1280x720   median 188 ms, cpu 7.1 ms (5 bodies); 640 x 480:
//                         114 ms, 7.0 ms
//   StartToFirstFrame     (two frames, load 3) Sample 0.68 s warm, 5.69 s
//                         cold; Sample-Waves 0.61 s warm, 1.77 s cold
// The Sample-Waves tour by hand, each branch's binary twice in turn (the
// second run's figures), load 8 to 10: the cold-start branch median 105 ms,
// worst 312 (2.98 times); the unlit sprites 113 ms, 217 (1.93); the present
// thread 104 ms, 325, cpu 5.2 ms; all merged 97 ms, 192 (1.97), cpu 5.1 ms.
// So the medians sit about the 100 ms goal on Sample-Waves at 1280 x 720 and
// swing across it with the load (87 ms last time at load 5, 101 to 104 now).
// Met: no frame over 3 times the median or over 1 s, the warm starts, the
// median on Sample and, within the swing, on Sample-Waves; not met: Sample's
// cold start (5.7 s against 3) and the main thread's 4 ms with the crowd
// (6.5 ms alone, 7.1 ms with five players' bodies before it).
// The main thread's share again (perf record -g --call-graph dwarf on the
// Crowd/waves_1280x720 tour by hand, the samples of the process's own thread
// taken with perf script --tid, frames 120 on; 532 samples, load 8 to 12):
// presenting now costs it little (acquiring the image 2.4 %); collecting the
// draws 13 % (the zeds' skinned meshes: bounds, copies), animating and
// skinning 14 %, recording the cameras 8 % (the driver's command copies and
// its mallocs), the driver's reset of the frame's command buffer 6.4 % (it
// frees every command it copied), the zeds' thinking and moving 6 %, their
// vertex light 5.6 %, the log's lines 3 % (a write into the file for each,
// about 20 a frame) and the frame_time line 1.9 %, the weapon view's tile
// cover 3 %. Its kernel time is 8.5 %: the futex waits and wake-ups are
// nearly all one wait a frame for the frame in flight (the first mesh update
// of the frame's draws waits for the GPU, which is busy 125 ms of the 135);
// perf report's own --tid filter showed the driver's rasterizer threads
// waking one another, not this thread. Now the frame's two command buffers,
// each in a pool of its own, take turns, and a finished one is reset on a
// thread of its own while the next frame records into the other; and a
// frame's log lines reach the file in one write at the frame's end (outside
// a frame each line at once). Pictures unchanged (render_tests, the whole of
// sample_tests). The reset left the main thread, but its mallocs while
// recording grew (the freed memory goes back through the other thread):
// 499 samples against 532 over the same frames, 6 % fewer. cpu_ms by hand,
// main's binary and this one in turn: load 16 to 24, 5.84 / 5.47 ms (perf
// runs 5.76 / 5.45); at load 37 to 85 the figures swing more than they differ
// (main 4.42, 4.98, 4.35, 4.54; this 4.77, 4.63, 4.61, 4.28 ms); the
// benchmark itself, this binary at load 48 to 54: cpu 4.49 ms, median 233 ms,
// worst 1.60 times. What did not
// pay: moving the mesh update's wait for the frame in flight saves no CPU
// (the one wait a frame moves to the frame's start, the frames being the
// GPU's) and at most the collecting's 2 ms of a 135 ms frame. Next: an
// allocator of the frame pools' own for the driver's command copies (freed
// all at once at the reset), fewer commands per draw (one attribute binding,
// instancing the repeated meshes). The 4 ms goal is not met.
// The cold start's variants built in parallel (StartToFirstFrame/Sample_cold,
// by hand: the same command, the log's first_frame_s). Sample's first frame
// draws warm-ups for five cameras; the first two took 4.6 s and 0.44 s of
// lavapipe's queue thread, the passes' warm-up 0.29 s. Now, on a processor
// device, the first frame with at least 8 new materials in 2 pipelines or
// more starts up to four helper threads (a quarter of the cores), each with
// a Vulkan instance and device of its own (render/gpu/prebuild.hpp). They
// make what the new draws use with the same shapes (kinds, materials,
// samplers, images and meshes of the same formats and sizes with zero bytes,
// the cameras' targets) and draw each pipeline's new materials over no pixel,
// with the frame's cameras, lights and view blocks; the window's device finds
// what they built in the driver's disk cache. Found on the way: lavapipe
// specialises a pipeline's shader on uniform values at its first draw (a
// helper without the frame's lights built 6 variants the window's device
// never asked for), so each pipeline's draws go to one helper in the
// frame's order and, while helpers run, a new material's first draw in a
// camera is a warm-up; pipelines of the kinds with the most pipelines go
// first, and the window's device draws its warm-ups from the other end
// (with the helpers taking pipelines from the frame's end instead, the
// window in its order: 4.8 to 5.1 s against main's 5.2 to 5.8 s at load 15;
// this way 3.9 to 4.6 s at load 17 to 19). Helpers are
// joined and their devices destroyed once done (the next frame sees it) or
// at the renderer's end; they start once, for the start's map (at every
// map change the ten-hop run's resident memory grew 40 to 60 MB a hop,
// their threads' malloc arenas; now trimmed after the join). Pictures
// unchanged (render_tests, sample_tests). main's binary and this one in
// turn, new caches for cold starts:
//   load 7 to 8 (an earlier state of this, helpers from the back): Sample
//     cold 2.87, 2.99 s against main's 4.18 to 5.18 s
//   load 17 to 19: Sample cold 4.56, 5.21 s; main 5.64, 6.80 s
//   load 45 to 50: Sample cold 5.32, 5.10 s, main 5.68, 7.42 s; warm 1.31,
//     0.80 s, main 1.45, 0.77 s; Sample-Waves cold 1.22 s, main 1.90 s; warm
//     0.68 s, main 0.59 s
// Not met: Sample cold within 3 s at these loads (the helpers need free
// cores; at load 7 it was about 3 s). Still keyed apart: the cache holds 34
// entries after a cold start against main's 29 (the main camera's glow
// variants, whose uniforms the driver reads apart from what the helpers
// give); the second camera's 0.44 s warm-up is not shortened.
// The crowd's skinned bodies (perf on the main thread alone, Crowd/waves_1280x720
// frames 120 to 280, load 10 to 16): 14.5 % animating the zeds (9 % skinning,
// 3.7 % their poses), 13.8 % collecting the draws, of which 7.1 % the mesh
// updates (2.5 % the copies into the buffer, 4 % waiting for the frame in
// flight and its timestamps) and about 3 % the meshes' bounds. Now the zeds'
// and the player bodies' poses and skinning run on three threads beside the
// main one (each body's job touches only its own state and meshes, each
// thread works in a scratch of its own: the same bytes whatever the
// threads), and a mesh's bounds are found four points at a time, only when
// its positions changed: animating the zeds 14.5 -> 5.5 % of the main
// thread, collecting the draws less its mesh updates 6.7 -> 5.0 %. cpu_ms of Crowd/waves_1280x720 by hand, main's binary and this one:
//   load 15 to 31: 5.45 / 4.77 ms; load 44 to 90, twice in turn: 5.13 / 4.21,
//   4.83 / 4.68 ms. The frame medians are the load's.
// Still over 4 ms at these loads: what is left is the renderer's own
// (recording, the mesh copies and the wait before them), the zeds' thinking
// and vertex light. Crowd/coop was not measured (the machine over four
// times loaded).
//
// Unlit standard materials (the zeds' and the weapons' skinned bodies, the
// terrain's plain decoration, the zeds' glow, pickups' and effects' unlit
// meshes) were drawn by the standard kind, and lavapipe runs every branch:
// each of their fragments paid the light loop, the shadow-map read and the
// lightmap of a lit surface. Now they go through the unlit kind (which took
// the standard kind's UV transform and its opaque alpha of one; registered a
// second time after the standard kind, so their opaque draws keep their
// place after its draws). The tours' screenshots at 640 x 480 (17 frames of
// each) equal main's to the bit. Sample-Waves at 1280 x 720, warm caches, by
// hand (the median of frames 3 on; processor time of the whole process tree):
//   back to back, load 8 to 12: main median 99.0 ms (main camera opaque 52.0,
//     the weapon's camera 7.6), after 83.5 and 83.3 ms (38.0 to 38.8, 4.1)
//   what the median frame pays after it (load 9): main camera opaque 38.8 ms,
//     the hit blur 8.4 and the refill after it 3.5 (frames 86 to 400, while
//     the player is hurt: most of the tour), the resolves 2.9 + 3.0, the
//     gamma ramp 3.7, the HUD camera 3.4, the weapon's camera 4.1, the 2D layer
//     1.4, present 1.8
//   per kind, drawing none of its draws in turn (processor time of the run,
//     load 14 to 19, 339 s with all drawn): the unlit kinds 208 s (the zeds'
//     bodies and the flames' sprites: still the largest share), the lit
//     standard kind 264 s, the baked kind and the glow kind within the swing
//   the fog (Sample-Waves has none): every shader still computes both of its
//     forms, sRGB powers and all, and throws them away; leaving it out took
//     the run from 298 to 254 s (load 24 to 40). Skipping it needs the
//     camera's fog as a pipeline constant (the variants of each then built
//     for both states at the warm-up), left for later
//
// All of the above merged (the command buffers freed on a thread of their
// own and the log written once a frame, the bodies skinned on threads, the
// variants built in parallel, unlit standard materials by the unlit kind),
// the benchmark itself in one sitting, warm caches but the first case's,
// load 12 to 17 (the co-op cases' six programs among it):
//   Tour/sample_1280x720  median 52 ms, p99 66, worst 68 at frame 58 (1.30
//                         times), cpu 3.7 ms
//   Tour/sample_640x480   median 30 ms, p99 36, worst 38 (1.25 times), cpu 3.3
//   Tour/waves_1280x720   median 77 ms, p99 162, worst 173 at frame 309 (2.24
//                         times; main camera opaque 111), cpu 4.2 ms
//   Tour/waves_640x480    median 41 ms, p99 80, worst 82 (1.98 times), cpu 3.9
//   Crowd/waves_1280x720  median 99 ms, worst 113 (1.15 times), cpu 4.7 ms;
//                         640 x 480: 56 ms, cpu 4.4 ms
//   Crowd/coop_1280x720   median 114 ms, worst 152 (1.34 times), cpu 5.1 ms
//                         (5 bodies); 640 x 480: 77 ms, cpu 4.9 ms
//   StartToFirstFrame     Sample 0.78 s warm, 3.56 s cold; Sample-Waves
//                         0.66 s warm, 1.28 s cold
// Then Sample's starts alone, four times at load 2.5 to 3.4: 0.81 to 0.89 s
// warm, 3.61 to 3.85 s cold; with eight helpers instead of four, in turn:
// 0.89 and 0.95 s warm, 3.61 and 4.30 s cold, so four stay. Met now: every
// median (Sample-Waves at 1280 x 720 clearly), no frame over 3 times its
// median or over 1 s, the warm starts, Sample-Waves's cold start. Not met:
// Sample's cold start (3.6 s against 3) and the main thread's 4 ms with the
// crowd (4.7 ms, 5.1 ms with five players' bodies).
// The driver's command copies (lavapipe makes one allocation of the command
// pool's for every command, more for its arrays and pushed bytes, and frees
// them all at the pool's reset): each frame pool now takes them from
// an arena of its own (render/gpu/command_arena.hpp), so neither the
// recording thread nor the resetting one calls malloc or free for them, and
// the main thread's other mallocs no longer meet the chunks the other thread
// freed. perf on the main thread, Crowd/waves_1280x720 frames 120 to 300,
// main's binary then this one (load 13 to 20): 2,180 / 2,078 samples;
// recording the cameras 13.1 -> 7.2 %, malloc 12.4 -> 3.5 %, the renderer's
// whole share 44 -> 37.5 % (2.1 -> 1.7 ms a frame under perf). cpu_ms by
// hand, the two in turn, five pairs at load 20 to 56: 3.61 / 3.53, 4.10 /
// 3.67, 4.12 / 4.06, 4.12 / 4.20, 4.14 / 3.85 ms (means 4.02 / 3.86); the
// benchmark itself, three pairs in turn at load 5 to 15: 4.33 / 4.28, 4.24 /
// 4.10, 4.55 / 4.01 ms (means 4.37 / 4.13; medians 112 to 126 / 95 to 115
// ms); Crowd/coop_1280x720, two pairs at load 14 to 35: 4.94 / 5.12, 5.14 /
// 4.96 ms (the same within the swing). The 4 ms goal is not reliably met. Only
// about 50 of the frame's 230 draws are seen, so fewer commands per draw
// would save little; what is left of the renderer's share is collecting the
// draws (15 %: the 48 skinned meshes' copies 3 %, the wait for the frame in
// flight before the first of them, the asset look-ups), the weapon view's
// tile cover 4 % and the warm-up set's look-ups in each camera 1.5 %.
// The helpers' images: none was ever made. Each helper made its zero images
// by asking the upload check for the shape's size, which refused a shape with
// no bytes yet, so every helper material sampled the 1 x 1 fallback. The sky
// camera's one-level textures look the same to the driver as that fallback,
// so its variants matched; the main camera's 64 x 64 textures with their mip
// levels did not, and the window built those seven variants again itself
// (34 cache entries after a cold start against a serial build's 29). Now a
// zero image has its shape's size (29 entries). StartToFirstFrame/Sample_cold
// by hand, first_frame_s, load 5 to 6: 2.16, 2.61, 2.29 s (main's binary 3.26
// to 3.79 s at load 7 to 9). The helpers' own renderers never start helpers.
// The actors' vertex light also runs on the skinning threads now (each
// mesh's parts one job, the counts summed in order): Crowd/waves_1280x720
// cpu_ms by hand, three pairs in turn at load 19 to 40, 4.43 / 4.27, 4.43 /
// 4.11, 4.42 / 4.19 ms; the host's pawn updates are read only as far as the
// newest of each link needs (the co-op host's network systems are 0.33 to
// 0.41 ms a frame in all, the link's encryption and ENet on its own thread).
// All of it merged, the benchmark in one sitting, warm caches, load 4 to 15:
//   Tour/sample_1280x720  median 53 ms, p99 73, worst 77 at frame 48 (1.44
//                         times), cpu 3.8 ms
//   Tour/sample_640x480   median 30 ms, p99 37, worst 38 (1.28 times), cpu 3.5
//   Tour/waves_1280x720   median 71 ms, p99 140, worst 148 at frame 285 (2.08
//                         times), cpu 4.0 ms
//   Tour/waves_640x480    median 42 ms, p99 81, worst 84 (2.00 times), cpu 3.8
//   Crowd/waves_1280x720  median 95 ms, worst 108 (1.14 times), cpu 4.75 ms;
//                         640 x 480: 52 ms, cpu 4.4 ms
//   Crowd/coop_1280x720   median 111 ms, worst 129 (1.16 times), cpu 5.0 ms
//                         (5 bodies); 640 x 480: 57 ms, cpu 4.6 ms
//   StartToFirstFrame     Sample 0.73 s warm, 2.13 s cold; Sample-Waves
//                         0.65 s warm, 1.30 s cold
// An earlier run of the crowd cases that hour, at load 10 to 26: cpu 4.2 ms
// alone, 4.75 ms in the co-op match. Met: every start, both sample maps'
// medians and worst frames. Not met: the main thread's 4 ms with the crowd.
// Then, for the main thread with the crowd: each material's warm-up kept as
// flags on the material instead of a set looked up for every draw in every
// camera; a draw's material and mesh found once a frame for all cameras; the
// pass stamps read without a wait when they are in; each material and image
// brought up to date once a frame; visibility worked out once per entity;
// the joints found from their own stores, not by walking every entity each
// step; a zed's sweep against other bodies given only those within reach;
// the touchers' class chains moved, and copied only where a trigger reads
// them; the idle menus' slots left unwalked; the vertex light's colour per
// light worked out once per part; and on the co-op host the snapshot log's
// positions, the published records, the pawn updates and the lobby and
// scoreboard lines without their per-frame rebuilds (the bytes on the wire
// the same). The benchmark in one sitting, warm caches, load 1 to 14:
//   Tour/sample_1280x720  median 58 ms, p99 73, worst 80 at frame 64 (1.38
//                         times), cpu 3.6 ms
//   Tour/sample_640x480   median 29 ms, p99 35, worst 36 (1.22 times), cpu 3.1
//   Tour/waves_1280x720   median 74 ms, p99 154, worst 159 at frame 310 (2.14
//                         times), cpu 3.9 ms
//   Tour/waves_640x480    median 42 ms, p99 79, worst 81 (1.91 times), cpu 3.7
//   Crowd/waves_1280x720  median 96 ms, worst 108 (1.12 times), cpu 4.13 ms;
//                         640 x 480: 52 ms, cpu 3.9 ms
//   Crowd/coop_1280x720   median 106 ms, worst 136 (1.28 times), cpu 4.39 ms
//                         (5 bodies); 640 x 480: 67 ms, cpu 4.7 ms
//   StartToFirstFrame     Sample 0.83 s warm, 1.60 s cold; Sample-Waves
//                         0.72 s warm, 1.13 s cold (first_frame_s)
// Half an hour before, the crowd cases alone at load 3 to 23: cpu 4.26 ms
// alone, 4.60 ms in the co-op match; at 7f7f7fb that hour, load 1 to 19: 4.82
// and 5.21 ms. Still not met: the main thread's 4 ms with the crowd and the
// five bodies. Skin workers that pass the wake-up on from one to the next
// cost the main thread more under load (the later threads start late and it
// takes more of the jobs), and seven of them instead of three gained nothing.
// Then three of the main thread's waits moved to other threads: the frame in
// flight waited for on a thread of its own, which also reads its pass stamps
// (lavapipe wakes a fence's waiter as each of its threads finishes: about
// eleven sleeps and wake-ups of the main thread a frame, now about five);
// the next window image acquired by the present thread right after each
// present (three); and the skinned meshes' boxes worked out on the skinning
// threads. Single-player crowd at 1280 x 720 by hand, this binary and
// 9a8d3a8's running side by side on two displays, four rounds each (load
// 10 to 25): 4.03 against 3.52 ms, lower in every round. The benchmark on a
// new machine, warm caches, load 2 to 16:
//   Tour/sample_1280x720  median 53 ms, p99 69, worst 73 at frame 31 (1.37
//                         times), cpu 3.1 ms
//   Tour/sample_640x480   median 30 ms, p99 41, worst 46 (1.51 times), cpu 2.8
//   Tour/waves_1280x720   median 76 ms, p99 160, worst 167 at frame 330 (2.19
//                         times), cpu 3.7 ms
//   Tour/waves_640x480    median 43 ms, p99 82, worst 85 (1.98 times), cpu 3.4
//   Crowd/waves_1280x720  median 95 ms, worst 118 (1.23 times), cpu 4.09 ms;
//                         640 x 480: 52 ms, cpu 3.5 ms
//   Crowd/coop_1280x720   median 125 ms, worst 155 (1.23 times), cpu 4.62 ms
//                         (5 bodies); 640 x 480: 72 ms, cpu 4.25 ms
//   StartToFirstFrame     Sample 0.78 s warm, 2.18 s cold; Sample-Waves
//                         0.74 s warm, 1.47 s cold (first_frame_s)
// Then the crowd cases alone, 9a8d3a8's binary and this one in turn (load 11
// to 18): alone 4.55 against 3.38 ms (640 x 480: 4.05 against 3.57), in the
// co-op match 4.48 against 4.21 ms (640 x 480: 4.30 against 4.23). One
// binary's figure swings by 0.7 ms from sitting to sitting here; the co-op
// host stays above 4 ms in both sittings. Workers that watch for the next
// batch for 2 ms before they sleep saved the main thread a wake-up a batch
// but slowed the frame (the driver's threads lose those cores), and the
// vertex light on the main thread alone gained nothing.
// Then the frame's recording and submission moved to the renderer's own
// thread: the main thread hands the frame over (a copy) and goes on with the
// next, and every other renderer call waits for the recording first (the
// recording of the cameras was about 14 % of the co-op host's main thread,
// its culling, sorting, tile covers and frame blocks more). The single-player
// crowd at 1280 x 720 by hand, 89e1534's binary and this one side by side on
// two displays, three rounds (load 16 to 21): 3.49 against 2.89 ms, lower in
// every round. The crowd cases, 89e1534's binary and this one in turn, two
// sittings (load 12 to 21, then 1 to 22): alone 3.80 / 3.50 / 3.72 against
// 3.00 / 3.03 / 3.17 ms, in the co-op match 3.54 / 3.57 / 3.86 against 3.05 /
// 3.20 / 3.45 ms. The start-up runs now take three frames (the first
// picture is shown once the second frame's recording is done). The
// benchmark, one sitting, warm caches, load 1 to 17:
//   Tour/sample_1280x720  median 56 ms, p99 73, worst 74 at frame 371 (1.32
//                         times), cpu 2.2 ms
//   Tour/sample_640x480   median 26 ms, p99 34, worst 36 (1.42 times), cpu 2.0
//   Tour/waves_1280x720   median 87 ms, p99 200, worst 216 at frame 312 (2.47
//                         times), cpu 2.7 ms
//   Tour/waves_640x480    median 40 ms, p99 95, worst 107 (2.66 times), cpu 2.6
//   Crowd/waves_1280x720  median 113 ms, worst 139 (1.23 times), cpu 3.00 ms;
//                         640 x 480: 58 ms, cpu 2.99 ms
//   Crowd/coop_1280x720   median 154 ms, worst 179 (1.16 times), cpu 3.38 ms
//                         (5 bodies); 640 x 480: 75 ms, cpu 3.43 ms
//   StartToFirstFrame     Sample 0.80 s warm, 2.75 s cold; Sample-Waves
//                         0.60 s warm, 1.59 s cold (first_frame_s)
// Met: every goal of the header's start, the main thread's 4 ms with the
// crowd and the five bodies among them.
// Again after the skinning posed points on the same bones eight at a time
// (Dec 2026, one sitting, warm caches, load 0.7 to 1.5):
//   Tour/sample_1280x720  median 57 ms, p99 72, worst 76 (1.35 times), cpu 2.2
//   Tour/sample_640x480   median 26 ms, worst 43 (1.66 times), cpu 2.1
//   Tour/waves_1280x720   median 85 ms, p99 197, worst 212 (2.50 times), cpu 2.6
//   Tour/waves_640x480    median 44 ms, p99 104, worst 116 (2.68 times), cpu 2.7
//   Crowd/waves_1280x720  median 115 ms, worst 142 (1.24 times), cpu 2.95 ms;
//                         640 x 480: 63 ms, cpu 3.00 ms
//   Crowd/coop_1280x720   median 150 ms, worst 192 (1.28 times), cpu 3.25 ms
//                         (5 bodies); 640 x 480: 75 ms, cpu 3.21 ms
//   StartToFirstFrame     Sample 0.83 s warm, 2.85 s cold; Sample-Waves
//                         0.63 s warm, 1.49 s cold (first_frame_s)
// Every goal still met.
// Tour/box_room_<size> is the yardstick: the sample room's floor, walls and
// ceiling alone (bench/box_room.hpp), drawn first in the sitting; each later
// tour gives over_box_room, its median over the box room's at its size, and
// every case the load before and after it.
// A processor device now takes one sample a pixel ("msaa_default") and runs
// what is out of sight only once the helper devices are done and the player
// is out of play ("warm_up_default"), unless --msaa chose. First sitting,
// the machine over five times loaded (load 52 to 88; far from the goals'
// at most half loaded), 1280 x 720, warm caches:
//   Tour/sample_1280x720  median 272 ms, p99 436, worst 585 at frame 171
//                         (2.15 times; main camera opaque 105 ms)
//   Tour/waves_1280x720   median 256 ms, p99 637, worst 767 at frame 276
//                         (3.00 times: the flamethrower's pour, main camera
//                         opaque 367 ms, blended 50, the hit blur 61)
//   Tour/box_room         did not run in that sitting (its first input was
//                         empty; fixed since), so no ratio yet
//   start to first frame, Sample by hand at load 87: 5.3 s cold, 1.7 to
//                         1.9 s warm
// Not met at that load: the 50 ms medians, 2 times the median on
// Sample-Waves, the 2 s cold and 0.6 s warm starts; to be taken again on a
// quieter machine beside the yardstick.
// A processor device now also draws the particles' over and additive
// effects at half the width and height and composes them
// ("effects_resolution_default"); Tour/waves_full_effects_* is the waves
// tour with --effects-resolution full, in the same sitting. One sitting,
// 1280 x 720, warm caches, load 13 to 18 on 16 cores:
//   Tour/box_room_1280x720  median 26 ms, worst 32 (1.24 times)
//   Tour/sample_1280x720    median 37 ms (1.41 box rooms), p99 58, worst 90
//                           at frame 171 (2.45 times; its GPU passes add
//                           up to about 25 ms: not the fill)
//   Tour/waves_1280x720     median 51 ms (1.96 box rooms), p99 72, worst 76
//                           at frame 281, in the pour (1.48 times: main
//                           camera opaque 21 ms, effects 18, compose 2, the
//                           hit blur 9)
//   Tour/waves_full_effects median 53 ms (2.04 box rooms), p99 123, worst
//                           136 at frame 312 (2.54 times: main camera
//                           opaque 80 ms, blended 7)
// Met for the pour: within 2 times the median. The Sample tour's worst frame
// is over 2 times and is not the flames. A second sitting while other
// builds ran (load 10 rising to 130, far over half loaded):
//   Tour/waves_1280x720     median 118 ms, worst 209 (1.78 times; effects
//                           59 ms, compose 6, opaque 45, the hit blur 35)
//   Tour/waves_640x480      median 59 ms, worst 112 (1.92 times)
//   Tour/waves_full_effects median 118 ms, worst 386 (3.27 times; opaque
//                           170); 640 x 480: 52 ms, worst 141 (2.69 times)
//   StartToFirstFrame       Sample 0.91 s warm, 2.44 s cold (load 118 to 121)
// Where the start goes (Sample, 1280 x 720, lavapipe; by hand with the
// renderer's recording, fence and present times logged, load 11 to 16):
// 0.17 to 0.19 s to the first frame's recording (the window 35 ms, the
// Vulkan instance and device 20 ms, the map 20 ms, the weapons, zeds,
// effects and HUD 70 ms), 0.09 s recording it, then its GPU work: cold 1.29
// s (the main camera's in-view materials 0.69, the sky camera's 0.17, the
// full-screen passes' warm-up 0.17, the cover 0.14, the present's copy
// 0.09), warm 0.25 s (the same order; the copy 0.076 s in every run: lavapipe
// builds the blit's shader anew and keeps it in no cache). The first picture
// was handed over at 1.55 s cold; the end of the third frame, which
// StartToFirstFrame took as the first frame shown, is 0.5 s (cold) or 0.12
// s (warm) later: the second frame's mesh updates wait for the first, so
// the third frame ends after the second picture's GPU work (its UI 0.18 s
// and main camera 0.26 s cold, variants the first frame did not need).
// Now the renderer logs first_frame_shown when the first present has
// returned and first_frame_s is that (third_frame_s the old figure); on a
// processor device the present's copy runs once into a scratch image right
// after the swapchain is made, while the map loads (the first frame's copy
// 76 -> 6 ms), and the helper devices warm the full-screen passes up once
// they are out of materials, over targets of the window's cameras' sizes
// (lavapipe keys a sampled image's power-of-two sides), the window's device
// running them only out of play and once the helpers are done. By hand,
// warm, in turn at load 54: first frame shown 0.73, 0.65, 0.72 s without
// the copy ahead, 0.66, 0.64, 0.54 s with it; with both, load 30: warm
// 0.56 to 0.62 s, cold 1.33 to 1.45 s (third frame 1.88 to 2.01 s). The
// benchmark, one sitting at load 32 to 34 (the machine twice loaded):
//   StartToFirstFrame     Sample 0.95 s warm (third frame 1.06), 1.93 s cold
//                         (2.68); with the sample tests running beside it
//                         (load 33 to 36): Sample 0.79 / 2.53 s, Sample-Waves
//                         0.70 / 1.24 s
// Not shown at that load: the 0.6 s warm start. Left: the cover pipeline's
// and the sky camera's variants in the window's first frame (0.3 s cold),
// the second frame's UI and main camera variants, the start's 0.17 s on one
// thread before the first frame (the loader opening every installed
// driver).
// Sample's worst frame, 171, was not the GPU's: the recording thread built
// four glow pipelines there (23 to 41 ms each on lavapipe), the first time
// the tour turned towards those materials; the out-of-play warm-up never
// came (Sample has no lobby or trader's time). Now, once the helper devices
// are done, every pipeline a frame's draws would use and have not got is
// built on a thread of its own (render/gpu/pipeline_ahead.hpp; ten of them
// on Sample, done before the tour's 20th frame). The hit blur, 9 to 35 ms of
// the pour's frames, is drawn on a processor device at half the width and
// height from the whole picture and composed over it
// ("blur_resolution_default", --blur-resolution): by hand at load 8, 12.4 ->
// 4.5 ms a frame over the waves tour (at load 26: 18.5 -> 15.1 ms, where
// each pass's own waits count more). Sample's tour by hand, 618471d's binary
// and this one in turn, load 20 to 29: 618471d median 132 ms, worst 227 at
// frame 171 (1.72 times); 100 ms, 223 at frame 171 (2.23 times); this one
// 109 ms, worst 233 at frame 80 (2.13 times, a stretch of frames 20 to 90 all
// at 130 to 230 ms while the load rose: no one frame of its own), 106 ms,
// worst 148 at frame 365 (1.39 times). Sample-Waves, load 26 to 27: 618471d
// median 108 ms, worst 178 (1.65 times), this one 107 ms, 174 (1.62 times).
// The benchmark, one sitting at load 16 to 23 (the machine fully loaded by
// other builds: the box room took 48 ms against 26 at load 13 to 18):
//   Tour/box_room_1280x720  median 48 ms, worst 77 (1.60 times)
//   Tour/sample_1280x720    median 132 ms (2.75 box rooms), p99 214, worst
//                           231 at frame 389 (1.75 times; main camera
//                           opaque 98 ms)
//   Tour/waves_1280x720     median 140 ms (2.92 box rooms), p99 225, worst
//                           248 at frame 335 (1.77 times: main camera opaque
//                           81 ms, effects 74, the half-size hit blur 16)
// Met in this sitting: no frame over 2 times its map's median on either map.
// Not shown at this load: the 50 ms medians (the ratios to the box room are
// higher than in the quiet sitting above, 1.41 and 1.96; to be taken again
// on a quieter machine).
// Then on a quiet machine (this tree with the two above together; one
// sitting, load 7 to 10 on 16 cores, the tours' own lavapipe threads most
// of it):
//   Tour/box_room_1280x720  median 31 ms, worst 40 (1.29 times)
//   Tour/sample_1280x720    median 44 ms (1.43 box rooms), p99 57, worst 59
//                           at frame 383 (1.34 times)
//   Tour/waves_1280x720     median 50.2 ms (1.63 box rooms), p99 70, worst
//                           74 at frame 287 (1.47 times: main camera effects
//                           24 ms, opaque 22, the half-size hit blur 3.5)
//   StartToFirstFrame       Sample 0.48 s warm (third frame 0.54), 1.70 s
//                           cold (2.27)
// The waves tour twice more beside the box room, load 3 to 8: medians 44 and
// 46 ms (box room 30 and 26), worst 1.47 and 1.42 times. Met: no frame over
// 2 times its median, cold start within 2 s and warm within 0.6 s, and 20
// frames a second on Sample; Sample-Waves in two of the three sittings (the
// first one's 50.2 ms is just over 50).
// On a new machine of slower cores (2.6 GHz), the tree of the clean-clone
// test run, quiet (one sitting, load 3 to 10):
//   Tour/box_room_1280x720  median 29.6 ms, worst 42.7 (1.44 times)
//   Tour/sample_1280x720    median 40.0 ms (1.35 box rooms), p99 49, worst
//                           52 at frame 370 (1.31 times)
//   Tour/waves_1280x720     median 49.4 ms (1.67 box rooms), p99 68, worst
//                           71 at frame 318 (1.44 times)
//   StartToFirstFrame       Sample warm 0.57-0.64 s over six starts (0.61
//                           mean), cold 1.38-1.52 s; Sample-Waves warm
//                           0.41-0.50 s, cold 0.79-1.00 s
// Met: both medians within 50 ms, no frame over 2 times its median, cold
// start within 2 s. Not met: Sample's warm start, 0.61 s against 0.6; its
// first frame spends 270-380 ms in the driver's first draws (the first
// view's warm-up passes of the main and weapon cameras 75 and 67 ms, the
// depth cover 27, the effects 29), with the driver's shader cache filled.
// Another such machine, after the week's network, menu and engine-core work
// (one sitting, load 5 to 13):
//   Tour/box_room_1280x720  median 29.1 ms, worst 43.7 (1.50 times)
//   Tour/sample_1280x720    median 37.4 ms (1.29 box rooms), p99 44, worst
//                           50 at frame 3 (1.35 times)
//   Tour/waves_1280x720     median 47.3 ms (1.63 box rooms), p99 62, worst
//                           67 at frame 287 (1.41 times); at full-size
//                           effects 46.3 ms, worst 2.19 times
//   StartToFirstFrame       Sample warm 0.63 s, cold 1.49 s; Sample-Waves
//                           warm 0.52 s, cold 0.83 s; Sample warm again
//                           0.65, 0.65 and 0.70 s (load 8 to 10), and 0.49
//                           to 0.69 s in three sittings at load 13 to 26
//                           earlier that day
// Met again: both medians within 50 ms, no frame over 2 times, cold start
// within 2 s. Not met: Sample's warm start, 0.63 to 0.70 s against 0.6.
// Where that warm start went (Sample, 1280 x 720, by hand with the
// recording's, submission's and fence's times, load 1 to 5): 0.20 s to the
// first frame's recording, 0.08 to 0.17 s recording it (19 pipelines built
// one after another at their first draws, 94 ms), then 0.23 to 0.36 s of its
// GPU work. perf over that work: 97 % of the raster threads' samples were
// page faults, all sixteen threads taking the same fresh pages of the
// targets' memory and waiting on the kernel's page-table lock; and with the
// helper devices at work beside them (they start for every first frame, the
// driver's cache full or not) the window's own pipelines took twice as long.
// Now on a processor device the pages of a target's memory are made when the
// target is (device.hpp: 27 MB for Sample, 14 ms on one thread); a frame
// that needs two or more pipelines it has not got builds them on four
// threads before it records ("pipelines_built_now": 22 on Sample's first
// frame, 45 to 55 ms); and what the helpers draw is kept in "prebuilt.txt"
// beside the pipeline cache, a digest for each pipeline's draws and one for
// the passes (prebuild.hpp), so that a start leaves out what helpers drew
// before and one that finds all of it starts none ("prebuild_skipped"). By hand, warm, in turn: with the pages made 0.47 to
// 0.62 s against 0.55 to 0.64 s; with the pipelines side by side as well
// 0.50 to 0.62 s; without helpers as well 0.41 to 0.48 s. Pictures unchanged
// (a start with helpers and the next one without them give the same
// screenshot to the bit: StartupCache). The benchmark, this tree, three
// sittings, load 1 to 7:
//   Tour/box_room_1280x720  median 29.4, 28.7, 25.6 ms
//   Tour/sample_1280x720    median 37.0, 40.9, 40.3 ms, worst 2.04 times
//                           (frame 47, 76 ms; by hand that frame stays within
//                           its neighbours, and three more sittings gave
//                           1.46, 1.47 and 1.50 times), 1.41, 1.41 times
//   Tour/waves_1280x720     median 40.5, 43.5, 46.2 ms, worst 1.41, 2.13
//                           (frame 3, 92 ms, while the helpers of the tour's
//                           own first frame were at work: its options give
//                           another set than the start that filled the
//                           caches), 1.66 times; three more: 1.56, 1.42, 1.48
//   StartToFirstFrame       Sample warm 0.34, 0.34, 0.33 s (0.37 to 0.45 s
//                           at load 4 to 5 earlier), cold 1.07, 1.21, 1.12 s;
//                           Sample-Waves warm 0.27, 0.29, 0.28 s, cold 0.67,
//                           0.68, 0.69 s
// Those three kept one digest for a start's whole set, recorded once its
// helpers had completed it; the tours' own options (a flamethrower given)
// made another set than the start that filled the caches, so their helpers
// drew it all again in the tour's first frames. With a digest for each
// pipeline, made of what its draws are made of and not of the renderer's
// ids, the tours' helpers draw only what the filling start had not (two
// sittings, load 8 to 25, falling):
//   Tour/box_room_1280x720  median 25.5, 29.5 ms
//   Tour/sample_1280x720    median 36.6, 40.8 ms, worst 1.52, 1.37 times
//   Tour/waves_1280x720     median 42.5, 44.5 ms, worst 1.34, 1.40 times
//                           (frames 287, 288: the pour)
//   StartToFirstFrame       Sample warm 0.35, 0.34 s, cold 1.64, 1.25 s;
//                           Sample-Waves warm 0.38, 0.33 s, cold 0.88, 0.69 s
// Three more sittings later, at load 1 to 8, while the machine drew slower at
// the same load (the box room 57.4, 32.3 and 34.9 ms):
//   Tour/sample_1280x720    median 94.7, 49.2, 48.1 ms (1.65, 1.52, 1.38 box
//                           rooms), worst 2.04 (frame 126, in the slowest
//                           sitting), 1.35, 1.37 times
//   Tour/waves_1280x720     median 63.2, 56.2, 52.3 ms (1.10, 1.74, 1.50 box
//                           rooms), worst 1.88, 1.54, 1.54 times
//   StartToFirstFrame       Sample warm 0.44, 0.53, 0.43 s, cold 1.94, 1.66,
//                           1.51 s; Sample-Waves warm 0.39, 0.38, 0.39 s,
//                           cold 1.08, 1.11, 0.96 s
// Met in the two quiet sittings: both medians within 50 ms, cold start within
// 2 s, warm within 0.6 s, no frame over 2 times its median; in the slower
// three the starts and (but in the slowest) the 2 times still, the medians in
// box rooms as before (1.38 to 1.74) but not in milliseconds. Left: a first start's helpers still share
// the machine with the first frames of play on a map without a lobby or
// trader's time.
#include "box_room.hpp"
#include "program_bench.hpp"
#include "program_tour.hpp"
#include "sample_install.hpp"
#include "support/udp_ports.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace s = havenrun::sample;
namespace b = havenrun::bench;

// The run folder, with the sample install and the box room, lives as long as
// the benchmark process.
const std::filesystem::path& folder()
{
    static const b::RunFolder run_folder("tour", [](const std::filesystem::path& path) {
        (void)s::write_sample_install(path / "sample");
        b::write_box_room(path / "sample");
    });
    return run_folder.path;
}

// The yardstick: the box room seen from its start for as many frames as a
// tour, at the same settings. Its median in this sitting, per window size,
// divides the tours' (the ratio is what compares sittings on a shared
// machine).
s::Tour box_room_tour()
{
    return {"box_room", "BoxRoom", "--god", {{440, "walk_off"}}, 450};
}
std::map<std::uint32_t, double>& yardstick_medians()
{
    static std::map<std::uint32_t, double> medians;
    return medians;
}

// The one-minute load average, as /proc/loadavg gives it (0 where unread).
double load_average()
{
    std::ifstream file("/proc/loadavg");
    double load = 0.0;
    file >> load;
    return load;
}

b::Run run_program(const std::string& options, const std::filesystem::path& cache)
{
    return b::run_program(folder(), cache, "BH_FIXED_STEP=30 BH_SEED=1 BH_FRAME_TIMES=1", options);
}

// The frames before are the start-up's, which StartToFirstFrame measures.
constexpr std::uint32_t first_played_frame = 3;

// A tour's figures from `first_frame` on as the case's counters; false (the
// case skipped with why) when the run did not finish.
bool count_tour(benchmark::State& state, const b::Run& run, std::uint32_t first_frame, double load_before)
{
    state.counters["load_before"] = load_before;
    state.counters["load_after"] = load_average();
    const auto figures = s::tour_figures(s::frame_times(run.log), first_frame);
    if (!run.ok || !figures) {
        state.SkipWithError("the tour did not finish (no display?)");
        return false;
    }
    state.SetIterationTime(figures->median_ms / 1000.0);
    state.counters["median_ms"] = figures->median_ms;
    state.counters["p99_ms"] = figures->p99_ms;
    state.counters["worst_ms"] = figures->worst_ms;
    state.counters["worst_frame"] = figures->worst_frame;
    state.counters["worst_over_median"] = figures->worst_ms / figures->median_ms;
    state.counters["cpu_ms"] = figures->cpu_ms;
    state.counters["worst_cpu_ms"] = figures->worst_cpu_ms;
    state.counters["zeds_spawned"] = static_cast<double>(
        std::ranges::count_if(run.log, [](const std::string& line) { return line.contains(" event=zed_spawned "); }));
    static const std::regex pass(R"re("([a-z0-9_]+)": ([0-9.]+))re");
    for (std::sregex_iterator it(figures->worst_gpu.begin(), figures->worst_gpu.end(), pass), end; it != end; ++it)
        state.counters["gpu_" + (*it)[1].str()] = std::stod((*it)[2]);
    return true;
}

// The caches as a second start finds them: the first frame runs every
// material of the map, which fills the driver's shader cache.
void fill_caches(const std::string& map, std::uint32_t width, std::uint32_t height,
                 const std::filesystem::path& cache)
{
    run_program(fmt::format("--map {} --window {}x{} --frames 3", map, width, height), cache);
}

void Tour(benchmark::State& state, const s::Tour& tour, std::uint32_t width, std::uint32_t height,
          std::uint32_t first_frame = first_played_frame)
{
    const std::filesystem::path cache = folder() / "cache";
    fill_caches(tour.map, width, height, cache);
    for (auto _ : state) {
        const double load = load_average();
        if (!count_tour(state, run_program(s::tour_options(tour, width, height), cache), first_frame, load))
            return;
        const double median = state.counters["median_ms"];
        if (tour.map == "BoxRoom")
            yardstick_medians()[width] = median;
        else if (const auto yardstick = yardstick_medians().find(width); yardstick != yardstick_medians().end())
            state.counters["over_box_room"] = median / yardstick->second;
    }
}

// A folder of its own for one side of a co-op run, on the shared install;
// without the log of a run before.
std::filesystem::path side_folder(const std::string& name)
{
    const std::filesystem::path dir = folder() / name;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    std::filesystem::create_directory_symlink(folder() / "sample", dir / "sample", ignored);
    std::filesystem::remove(dir / "run.log", ignored);
    return dir;
}

bool log_holds(const std::filesystem::path& log, const std::string& event)
{
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);)
        if (line.contains(" event=" + event + " ") || line.ends_with(" event=" + event))
            return true;
    return false;
}

// The first frame after the host's last "net_remote_pawn_spawned" line, and
// how many such lines there were.
std::pair<std::uint32_t, std::size_t> frame_after_last_body(const std::vector<std::string>& log)
{
    static const std::regex frame(R"( event=frame_time frame=([0-9]+) )");
    std::uint32_t after = 0;
    std::size_t bodies = 0;
    bool waiting = false;
    for (const std::string& line : log) {
        std::smatch m;
        if (line.contains(" event=net_remote_pawn_spawned ")) {
            bodies += 1;
            waiting = true;
        } else if (waiting && std::regex_search(line, m, frame)) {
            after = static_cast<std::uint32_t>(std::stoul(m[1]));
            waiting = false;
        }
    }
    return {after, bodies};
}

// The crowd as a co-op host sees it with five clients' bodies before it:
// the clients are real programs on the loopback interface, in small windows,
// with caches of their own. The host's frames count from the zeds' arrival,
// or from the last body's, whichever is later.
void CoopCrowd(benchmark::State& state, std::uint32_t width, std::uint32_t height)
{
    using namespace std::chrono_literals;
    const std::filesystem::path cache = folder() / "cache";
    fill_caches("Sample-Waves", width, height, cache);
    for (auto _ : state) {
        const std::uint16_t port = test_ports::free_game_port();
        const std::filesystem::path host_dir = side_folder("coop_host");
        auto host = std::async(std::launch::async, [&] {
            return b::run_program(host_dir, cache, "BH_FIXED_STEP=30 BH_SEED=1 BH_FRAME_TIMES=1",
                                  s::tour_options(s::coop_crowd_tour(port), width, height));
        });
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (!log_holds(host_dir / "run.log", "net_server_started") && std::chrono::steady_clock::now() < until &&
               host.wait_for(0s) != std::future_status::ready)
            std::this_thread::sleep_for(50ms);
        std::vector<std::future<b::Run>> clients;
        for (std::uint32_t n = 0; n < s::coop_crowd_clients; ++n)
            clients.push_back(std::async(std::launch::async, [n, port] {
                return b::run_program(side_folder(fmt::format("coop_client_{}", n)), folder() / "client_cache",
                                      fmt::format("BH_FIXED_STEP=30 BH_SEED={}", n + 2),
                                      s::coop_crowd_client_options(port, n));
            }));
        const b::Run hosted = host.get();
        bool clients_ok = true;
        for (auto& client : clients)
            clients_ok = client.get().ok && clients_ok;
        const auto [after_bodies, bodies] = frame_after_last_body(hosted.log);
        if (!clients_ok || bodies < s::coop_crowd_clients) {
            state.SkipWithError(fmt::format("{} of the {} clients' bodies came (a client failed: {})", bodies,
                                            s::coop_crowd_clients, !clients_ok)
                                    .c_str());
            return;
        }
        if (!count_tour(state, hosted, std::max(s::coop_crowd_first_frame, after_bodies), load_average()))
            return;
        state.counters["bodies"] = static_cast<double>(bodies);
        state.counters["first_frame"] = std::max(s::coop_crowd_first_frame, after_bodies);
    }
}

void StartToFirstFrame(benchmark::State& state, bool cold, const char* map)
{
    const std::string options = fmt::format("--map {} --window 1280x720 {}", map, b::FIRST_FRAME_RUN);
    const std::filesystem::path warm_cache = folder() / "cache";
    run_program(options, warm_cache); // the caches, as a second run finds them
    int round = 0;
    for (auto _ : state) {
        const std::filesystem::path cache =
            cold ? folder() / fmt::format("cold_cache_{}_{}", map, round++) : warm_cache;
        const double load = load_average();
        const b::Run run = run_program(options, cache);
        if (!b::count_first_frame(state, run))
            return;
        state.counters["load_before"] = load;
        if (cold) {
            std::error_code ignored;
            std::filesystem::remove_all(cache, ignored);
        }
    }
}

const int registered = [] {
    std::vector<s::Tour> tours{box_room_tour()};
    std::ranges::copy(s::sample_tours(), std::back_inserter(tours));
    // The waves tour with its effects drawn with the rest, as a graphics card
    // draws them: what the processor device's half-size effects save.
    s::Tour full_effects = s::waves_tour();
    full_effects.name = "waves_full_effects";
    full_effects.options += " --effects-resolution full";
    tours.push_back(full_effects);
    for (const s::Tour& tour : tours)
        for (const auto& [width, height] : {std::pair{1280u, 720u}, std::pair{640u, 480u}})
            benchmark::RegisterBenchmark(fmt::format("Tour/{}_{}x{}", tour.name, width, height).c_str(),
                                         [tour, width, height](benchmark::State& state) {
                                             Tour(state, tour, width, height);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    const s::Tour crowd = s::crowd_tour();
    for (const auto& [width, height] : {std::pair{1280u, 720u}, std::pair{640u, 480u}})
        benchmark::RegisterBenchmark(fmt::format("Crowd/waves_{}x{}", width, height).c_str(),
                                     [crowd, width, height](benchmark::State& state) {
                                         Tour(state, crowd, width, height, s::crowd_first_frame);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    for (const auto& [width, height] : {std::pair{1280u, 720u}, std::pair{640u, 480u}})
        benchmark::RegisterBenchmark(fmt::format("Crowd/coop_{}x{}", width, height).c_str(),
                                     [width, height](benchmark::State& state) { CoopCrowd(state, width, height); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    for (const char* map : {"Sample", "Sample-Waves"})
        for (const bool cold : {false, true})
            benchmark::RegisterBenchmark(fmt::format("StartToFirstFrame/{}_{}", map, cold ? "cold" : "warm").c_str(),
                                         [cold, map](benchmark::State& state) { StartToFirstFrame(state, cold, map); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
    return 0;
}();

} // namespace
