function files = build_mex (outdir)
  % build_mex ()
  % build_mex (OUTDIR)
  % FILES = build_mex (...)
  %
  % Builds every block of blocks/blocks.list as an Octave MEX file into
  % OUTDIR (default: the folder build beside this script), from the same
  % block, core and wrapper sources as the runtime's native modules, with the
  % floating-point flags of cmake/fp-flags.txt, each with its help text
  % NAME.m beside it, made from the block's description by
  % frontends/octave/describe.py (which needs python3). LUM_OCTAVE_MEX
  % selects Octave's own mex.h in host/simstruc.h. Returns the paths of the
  % files built.
  %
  %   cd frontends/octave/mex; build_mex
  %   addpath (fullfile (pwd, "build"))
  %   sizes = lumprod ([], [], [], 0, [2 3 4])
  here = fileparts (mfilename ("fullpath"));
  root = fileparts (fileparts (fileparts (here)));
  if (nargin < 1 || isempty (outdir))
    outdir = fullfile (here, "build");
  endif
  if (! exist (outdir, "dir"))
    [ok, msg] = mkdir (outdir);
    if (! ok)
      error ("build_mex: cannot create the folder '%s': %s", outdir, msg);
    endif
  endif

  core = read_list (fullfile (root, "core", "sources.list"));
  core = cellfun (@(f) fullfile (root, "core", f), core, "UniformOutput", false);
  blocks = read_block_list (fullfile (root, "blocks", "blocks.list"));

  % mkoctfile takes the compiler flags from CXXFLAGS in place of its own
  % defaults: those of the CMake build, the floating-point flags read from
  % the one file that holds them.
  fp_flags = read_list (fullfile (root, "cmake", "fp-flags.txt"));
  cxxflags = strjoin ([{"-O2", "-std=c++20"}, fp_flags, {"-Wall", "-Wextra"}], " ");
  saved = getenv ("CXXFLAGS");
  had_flags = ! isempty (saved);
  setenv ("CXXFLAGS", cxxflags);
  restore = onCleanup (@() restore_flags (had_flags, saved));

  % Octave reads a MEX file's help from NAME.m beside it: the help texts
  % of every block, made from the descriptions.
  described = tempname ();
  cleanup = onCleanup (@() remove_dir (described));
  [status, output] = system (sprintf ("python3 '%s' '%s' '%s' 2>&1",
                                      fullfile (root, "frontends", "octave", "describe.py"),
                                      fullfile (root, "blocks", "blocks.list"), described));
  if (status != 0)
    error ("build_mex: the help texts could not be made from the block descriptions: %s", output);
  endif

  files = {};
  for b = 1:rows (blocks)
    [name, needs_core] = blocks{b, :};
    source = fullfile (root, "blocks", name, [name ".cpp"]);
    if (! exist (source, "file"))
      error ("build_mex: the source of %s, '%s', is missing", name, source);
    endif
    extra = {};
    if (needs_core)
      if (isempty (core))
        error ("build_mex: %s needs the core, but '%s' lists no source", name,
               fullfile (root, "core", "sources.list"));
      endif
      extra = core;
    endif
    out = fullfile (outdir, [name ".mex"]);
    printf ("building %s\n", out);
    [output, status] = mkoctfile ("--mex", "-o", out,
                                  ["-I" fullfile(root, "host")],
                                  ["-I" fullfile(root, "core")],
                                  "-DLUM_OCTAVE_MEX", "-DNDEBUG",
                                  ["-Wl,--version-script=" fullfile(root, "host", "module.map")],
                                  source, extra{:});
    if (! isempty (output))
      printf ("%s\n", output);
    endif
    if (status != 0)
      error ("build_mex: building %s failed (mkoctfile exit status %d)", name, status);
    endif
    files{end+1} = out;
    copyfile (fullfile (described, "help", [name ".m"]), outdir);
  endfor
  if (nargout == 0)
    printf ("built into %s; addpath ('%s') to call them\n", outdir, outdir);
    clear files;
  endif
endfunction

function remove_dir (dir)
  if (exist (dir, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (dir, "s");
  endif
endfunction

function restore_flags (had_flags, saved)
  if (had_flags)
    setenv ("CXXFLAGS", saved);
  else
    unsetenv ("CXXFLAGS");
  endif
endfunction

%% The blocks of LIST, one row {name, needs_core} per line "NAME [core]";
%% lines that start with # are comments.
function blocks = read_block_list (list)
  text = fileread_checked (list);
  blocks = cell (0, 2);
  lines = strsplit (text, "\n");
  for i = 1:numel (lines)
    words = strsplit (strtrim (lines{i}));
    if (isempty (words{1}) || words{1}(1) == "#")
      continue;
    endif
    if (numel (words) > 2 || (numel (words) == 2 && ! strcmp (words{2}, "core")))
      error ("build_mex: %s:%d: expected a block name and at most the word 'core', not '%s'",
             list, i, strtrim (lines{i}));
    endif
    blocks(end+1, :) = {words{1}, numel(words) == 2};
  endfor
endfunction

%% The lines of FILE, one entry each (flags, sources); lines that start
%% with # are comments.
function flags = read_list (file)
  text = fileread_checked (file);
  flags = {};
  lines = strsplit (text, "\n");
  for i = 1:numel (lines)
    line = strtrim (lines{i});
    if (! isempty (line) && line(1) != "#")
      flags{end+1} = line;
    endif
  endfor
endfunction

function text = fileread_checked (file)
  [fid, msg] = fopen (file, "r");
  if (fid < 0)
    error ("build_mex: cannot read '%s': %s", file, msg);
  endif
  text = fread (fid, Inf, "*char")';
  fclose (fid);
endfunction
