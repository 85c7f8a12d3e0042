function check_block (mexdir, name)
  % check_block (MEXDIR, NAME): checks the command-line call of the block
  % module NAME, built as an Octave MEX file in MEXDIR: the declared sizes,
  % the exact message of every refused parameter and parameters of other
  % classes (NAME_checks.m, the block's own), the refusal of other requests
  % and of a renamed module file (here, the same for every block).
  % Prints every failed check and ends with an error when there was one.
  addpath (mexdir);
  found = which (name);
  expected_file = fullfile (mexdir, [name ".mex"]);
  if (isempty (found))
    error ("check_block:setup", "%s: no %s.mex in '%s' (was it built?)", name,
           name, mexdir);
  elseif (! strcmp (canonicalize_file_name (found), canonicalize_file_name (expected_file)))
    error ("check_block:setup", "%s resolves to '%s', not to the built '%s'",
           name, found, expected_file);
  endif

  % The block's own checks are NAME_checks.m in its folder's octave/,
  % on the path; the ones every block gets follow, with parameters that it
  % accepts.
  checks = [name "_checks"];
  if (exist (checks) != 2)
    error ("check_block:setup", "no checks for a block named '%s' (no %s.m in blocks/%s/octave)",
           name, checks, name);
  endif
  [fails, params] = feval (checks);
  fails = check_requests (name, params, fails);
  fails = check_renamed (mexdir, name, params, fails);

  if (isempty (fails))
    printf ("%s: every check passed\n", name);
  else
    for i = 1:numel (fails)
      printf ("FAIL %s\n", fails{i});
    endfor
    error ("check_block:failed", "%s: %d check(s) failed", name, numel (fails));
  endif
endfunction

%% Only the size request, flag 0, is served from the command line.
function fails = check_requests (name, params, fails)
  % With one output, or none, the call gives the classic sizes vector alone.
  four = size_request (name, params);
  one = feval (name, [], [], [], 0, params{:});
  feval (name, [], [], [], 0, params{:});
  if (! isequal (one, four{1}) || ! isequal (ans, four{1}))
    fails{end+1} = sprintf ("%s: one output %s and none %s differ from the first of four %s",
                            name, show (one), show (ans), show (four{1}));
  endif
  % t, x and u play no part in the size request.
  try
    other = feval (name, 7, "x", {1, 2}, 0, params{:});
    if (! isequal (other, four{1}))
      fails{end+1} = sprintf ("%s: sizes %s change with t, x and u", name, show (other));
    endif
  catch e
    fails{end+1} = sprintf ("%s: t, x and u refused with '%s'", name, e.message);
  end_try_catch
  want = [name ": only the size request (flag 0) is served from the command line"];
  flags = {1, 2, 3, 4, 9, -1, 0.5, NaN, [], [0 0], "0", 1i, int8(1), true, sparse(2)};
  for f = 1:numel (flags)
    try
      feval (name, [], [], [], flags{f}, params{:});
      fails{end+1} = sprintf ("%s flag %s: served, expected '%s'", name, show (flags{f}), want);
    catch e
      if (! strcmp (e.message, want) || ! strcmp (e.identifier, "SFunction:request"))
        fails{end+1} = sprintf ("%s flag %s: '%s' (%s), expected '%s' (SFunction:request)",
                                name, show (flags{f}), e.message, e.identifier, want);
      endif
    end_try_catch
  endfor
  % A flag equal to 0 of any real numeric or logical class, full or sparse,
  % is the size request, as parameters are read by value.
  zero_flags = {-0, int8(0), uint64(0), single(0), false, sparse(0), sparse(false)};
  for f = 1:numel (zero_flags)
    try
      got = feval (name, [], [], [], zero_flags{f}, params{:});
      if (! isequal (got, four{1}))
        fails{end+1} = sprintf ("%s flag %s: sizes %s", name, show (zero_flags{f}), show (got));
      endif
    catch e
      fails{end+1} = sprintf ("%s flag %s: refused with '%s'", name, show (zero_flags{f}), e.message);
    end_try_catch
  endfor
  % Fewer than the four leading arguments, and more outputs than the size
  % request has.
  for nargs = 0:3
    args = repmat ({[]}, 1, nargs);
    want = sprintf ("%s: a command-line call takes (t, x, u, flag, parameters...), but %d argument(s) were given",
                    name, nargs);
    try
      feval (name, args{:});
      fails{end+1} = sprintf ("%s with %d argument(s): served", name, nargs);
    catch e
      if (! strcmp (e.message, want) || ! strcmp (e.identifier, "SFunction:usage"))
        fails{end+1} = sprintf ("%s with %d argument(s): '%s', expected '%s'", name,
                                nargs, e.message, want);
      endif
    end_try_catch
  endfor
  want = [name ": the size request returns at most 4 outputs"];
  try
    out = cell (1, 5);
    [out{:}] = feval (name, [], [], [], 0, params{:});
    fails{end+1} = sprintf ("%s with 5 outputs: served", name);
  catch e
    if (! strcmp (e.message, want))
      fails{end+1} = sprintf ("%s with 5 outputs: '%s', expected '%s'", name, e.message, want);
    endif
  end_try_catch
endfunction

%% A copy of the module under another file name refuses to run, naming both.
function fails = check_renamed (mexdir, name, params, fails)
  dir = tempname ();
  mkdir (dir);
  cleanup = onCleanup (@() remove_dir (dir));
  other = ["renamed_" name];
  copyfile (fullfile (mexdir, [name ".mex"]), fullfile (dir, [other ".mex"]));
  addpath (dir);
  want = sprintf ("%s: S-function '%s' was loaded under the name '%s': rename the module file to '%s' (the name it was built under)",
                  other, name, other, name);
  for flag = [0 1]
    try
      feval (other, [], [], [], flag, params{:});
      fails{end+1} = sprintf ("%s copied to %s: served flag %d", name, other, flag);
    catch e
      if (! strcmp (e.message, want) || ! strcmp (e.identifier, "SFunction:nameMismatch"))
        fails{end+1} = sprintf ("%s copied to %s, flag %d: '%s' (%s), expected '%s'",
                                name, other, flag, e.message, e.identifier, want);
      endif
    end_try_catch
  endfor
  clear (other);
  rmpath (dir);
endfunction

function remove_dir (dir)
  confirm_recursive_rmdir (false, "local");
  rmdir (dir, "s");
endfunction
