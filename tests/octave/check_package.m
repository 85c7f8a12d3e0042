function check_package (archive, workdir, blocks)
  % check_package (ARCHIVE, WORKDIR, BLOCKS): installs the package ARCHIVE
  % with pkg into package prefixes and a package list under WORKDIR
  % (nothing goes to the user's or the system's), loads it, runs every
  % block's checks on the MEX files it installed and checks each block's
  % help text, runs the tests of every function of the package
  % (lumblocks_run computing with the modules the package built) and reads
  % its index. BLOCKS holds a row {name, title} per block of the build, the
  % title from its description.
  prefix = fullfile (workdir, "packages");
  archprefix = fullfile (workdir, "packages-arch");
  pkg ("prefix", prefix, archprefix);
  pkg ("local_list", fullfile (workdir, "octave_packages"));
  pkg ("global_list", fullfile (workdir, "octave_packages_global"));
  pkg ("install", "-local", "-nodeps", archive);
  pkg ("load", "lumblocks");

  fails = {};
  % Each block's help: what it does, its parameter and its outputs.
  for b = 1:rows (blocks)
    name = blocks{b, 1};
    mex = which (name);
    [dir, ~, ext] = fileparts (mex);
    if (! strcmp (ext, ".mex") || ! strncmp (canonicalize_file_name (mex),
                                             canonicalize_file_name (workdir),
                                             numel (canonicalize_file_name (workdir))))
      error ("check_package:setup", "%s resolves to '%s', not to a MEX file of the package", name, mex);
    endif
    check_block (dir, name);
    text = regexprep (lower (evalc (sprintf ("help %s", name))), '\s+', " ");
    want = {blocks{b, 2}, "dimension vector", "sizes", "in_widths", "out_widths", "work"};
    for w = want
      if (isempty (strfind (text, w{1})))
        fails{end+1} = sprintf ("help %s does not mention '%s':\n%s", name, w{1}, text);
      endif
    endfor
  endfor
  % Every function of the package once in its index, and its tests pass
  % where the package put it.
  desc = pkg ("describe", "-verbose", "lumblocks");
  listed = [desc{1}.provides{:}];
  listed = sort ([listed.functions]);
  functions = [{"lumblocks_run"}, strcat(blocks(:, 1).', "_run")];
  if (! isequal (listed, sort ([functions, blocks(:, 1)'])))
    fails{end+1} = sprintf ("the index lists %s", strjoin (listed, ", "));
  endif
  for f = [functions, blocks(:, 1)']
    [n, m] = test (f{1}, "quiet", stdout);
    if (m == 0 || n != m)
      fails{end+1} = sprintf ("test %s: %d of %d passed", f{1}, n, m);
    endif
  endfor
  where = fileparts (which ("lumblocks_run"));
  if (! strncmp (where, workdir, numel (workdir)))
    fails{end+1} = sprintf ("lumblocks_run is '%s', not the package's", which ("lumblocks_run"));
  endif
  pkg ("unload", "lumblocks");
  if (! isempty (fails))
    printf ("FAIL %s\n", fails{:});
    error ("check_package:failed", "%d check(s) failed", numel (fails));
  endif
  printf ("lumblocks package: installed, loaded, every block checked\n");
endfunction
