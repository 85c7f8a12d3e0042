function files = build_mex (outdir)
  % build_mex ()
  % build_mex (OUTDIR)
  % FILES = build_mex (...)
  %
  % Builds the blocks lumprod, lumfactor and lumpseudo as Octave MEX files
  % into OUTDIR (default: the folder build beside this script), from the
  % same block, core and wrapper sources as our own platform's modules.
  % Octave's mex.h takes the place of ours: host/ is on the include path,
  % host/mexapi is not. Returns the paths of the files built.
  %
  %   cd octave; build_mex
  %   addpath (fullfile (pwd, "build"))
  %   sizes = lumprod ([], [], [], 0, [2 3 4])
  here = fileparts (mfilename ("fullpath"));
  root = fileparts (here);
  if (nargin < 1 || isempty (outdir))
    outdir = fullfile (here, "build");
  endif
  if (! exist (outdir, "dir"))
    [ok, msg] = mkdir (outdir);
    if (! ok)
      error ("build_mex: cannot create the folder '%s': %s", outdir, msg);
    endif
  endif

  core = dir (fullfile (root, "core", "*.cpp"));
  core = cellfun (@(f) fullfile (root, "core", f), {core.name}, "UniformOutput", false);
  blocks = {"lumprod", {}; "lumfactor", core; "lumpseudo", core};

  % The flags of the CMake build (octave/CMakeLists.txt): every
  % floating-point expression evaluated as written, no fused multiply-add.
  % mkoctfile takes them from CXXFLAGS in place of its own defaults.
  cxxflags = "-O2 -std=c++20 -ffp-contract=off -fno-fast-math -Wall -Wextra";
  saved = getenv ("CXXFLAGS");
  had_flags = ! isempty (saved);
  setenv ("CXXFLAGS", cxxflags);
  restore = onCleanup (@() restore_flags (had_flags, saved));

  files = {};
  for b = 1:rows (blocks)
    name = blocks{b, 1};
    source = fullfile (root, "blocks", name, [name ".cpp"]);
    if (! exist (source, "file"))
      error ("build_mex: the source of %s, '%s', is missing", name, source);
    endif
    extra = blocks{b, 2};
    if (! strcmp (name, "lumprod") && isempty (extra))
      error ("build_mex: %s needs the core, but '%s' has no .cpp file", name,
             fullfile (root, "core"));
    endif
    out = fullfile (outdir, [name ".mex"]);
    printf ("building %s\n", out);
    [output, status] = mkoctfile ("--mex", "-o", out,
                                  ["-I" fullfile(root, "host")],
                                  ["-I" fullfile(root, "core")],
                                  "-DNDEBUG",
                                  ["-Wl,--version-script=" fullfile(root, "host", "module.map")],
                                  source, extra{:});
    if (! isempty (output))
      printf ("%s\n", output);
    endif
    if (status != 0)
      error ("build_mex: building %s failed (mkoctfile exit status %d)", name, status);
    endif
    files{end+1} = out;
  endfor
  if (nargout == 0)
    printf ("built into %s; addpath ('%s') to call them\n", outdir, outdir);
    clear files;
  endif
endfunction

function restore_flags (had_flags, saved)
  if (had_flags)
    setenv ("CXXFLAGS", saved);
  else
    unsetenv ("CXXFLAGS");
  endif
endfunction
