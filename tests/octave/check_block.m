function check_block (mexdir, name)
  % check_block (MEXDIR, NAME): checks the command-line call of the block
  % module NAME, built as an Octave MEX file in MEXDIR: the declared sizes,
  % the exact message of every refused parameter, parameters of other
  % classes, the refusal of other requests and of a renamed module file.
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

  fails = {};
  switch (name)
    case "lumprod"
      fails = check_lumprod (fails);
    case "lumfactor"
      fails = check_svd_dims ("lumfactor", {}, fails);
      fails = check_lumfactor (fails);
    case "lumpseudo"
      fails = check_svd_dims ("lumpseudo", {1}, fails);
      fails = check_lumpseudo (fails);
    otherwise
      error ("check_block:setup", "no checks for a block named '%s'", name);
  endswitch
  fails = check_requests (name, valid_params (name), fails);
  fails = check_renamed (mexdir, name, valid_params (name), fails);

  if (isempty (fails))
    printf ("%s: every check passed\n", name);
  else
    for i = 1:numel (fails)
      printf ("FAIL %s\n", fails{i});
    endfor
    error ("check_block:failed", "%s: %d check(s) failed", name, numel (fails));
  endif
endfunction

%% Parameters that every block accepts, for the checks that are not about them.
function p = valid_params (name)
  switch (name)
    case "lumprod",   p = {[2 3 4]};
    case "lumfactor", p = {[3 2]};
    case "lumpseudo", p = {[3 2], 1};
  endswitch
endfunction

%% Runs NAME(t, x, u, 0, PARAMS{:}) for four outputs. ERR is "" on success,
%% else the message; ID is the error's identifier.
function [out, err, id] = size_request (name, params)
  out = {};
  err = "";
  id = "";
  try
    [out{1:4}] = feval (name, [], [], [], 0, params{:});
  catch e
    err = e.message;
    id = e.identifier;
  end_try_catch
endfunction

function s = show (x)
  if (ischar (x))
    s = ["'" x "'"];
  elseif (iscell (x))
    parts = cellfun (@show, x, "UniformOutput", false);
    s = ["{" strjoin(parts, ", ") "}"];
  elseif (isstruct (x))
    s = "struct";
  else
    if (issparse (x))
      s = ["sparse(" mat2str(full (x)) ")"];
    elseif (ndims (x) > 2)
      s = sprintf ("reshape(%s, %s)", mat2str (x(:).'), mat2str (size (x)));
    else
      s = mat2str (x);
    endif
    if (! isa (x, "double"))
      s = [class(x) "(" s ")"];
    endif
  endif
endfunction

%% Sizes table rows: {params, input widths, output widths, [RWork IWork]}.
%% The classic sizes vector follows from the widths: no states, total
%% output and input widths, direct feedthrough, no sample times.
function fails = check_sizes (name, rows, fails)
  for r = 1:size (rows, 1)
    [params, in_w, out_w, work] = rows{r, :};
    what = sprintf ("%s(%s)", name, strjoin (cellfun (@show, params, "UniformOutput", false), ", "));
    [out, err] = size_request (name, params);
    if (! isempty (err))
      fails{end+1} = sprintf ("%s: refused with '%s'", what, err);
      continue;
    endif
    want = {[0 0 sum(out_w) sum(in_w) 0 1 0], in_w, out_w, [work 0 0 0]};
    labels = {"sizes", "input widths", "output widths", "work lengths"};
    for k = 1:4
      got = out{k};
      if (! (isa (got, "double") && isreal (got) && isequal (size (got), size (want{k}))
             && isequal (got, want{k})))
        fails{end+1} = sprintf ("%s: %s %s, expected %s", what, labels{k},
                                show (got), show (want{k}));
      endif
    endfor
  endfor
endfunction

%% Message table rows: {params, message}. Every message is the block's own,
%% after the block's name, with the identifier of a refused parameter.
function fails = check_messages (name, rows, fails)
  for r = 1:size (rows, 1)
    [params, msg] = rows{r, :};
    what = sprintf ("%s(%s)", name, strjoin (cellfun (@show, params, "UniformOutput", false), ", "));
    [~, err, id] = size_request (name, params);
    want = [name ": " msg];
    if (isempty (err))
      fails{end+1} = sprintf ("%s: accepted, expected '%s'", what, want);
    elseif (! strcmp (err, want) || ! strcmp (id, "SFunction:parameter"))
      fails{end+1} = sprintf ("%s: refused with '%s' (%s), expected '%s' (SFunction:parameter)",
                              what, err, id, want);
    endif
  endfor
endfunction

%% The parameter count: an error naming the expected and the given count.
function fails = check_count (name, expected, given_params, fails)
  for r = 1:numel (given_params)
    params = given_params{r};
    [~, err, id] = size_request (name, params);
    want = sprintf ("%s: expects %d parameter(s), but %d were given", name,
                    expected, numel (params));
    if (! strcmp (err, want) || ! strcmp (id, "SFunction:parameterCount"))
      fails{end+1} = sprintf ("%s with %d parameter(s): '%s' (%s), expected '%s'",
                              name, numel (params), err, id, want);
    endif
  endfor
endfunction

%% Dimension vectors of other numeric classes are read by value: each gives
%% the sizes of the same (integral) values as doubles.
function fails = check_classes (name, dims, rest, fails)
  [ref, err] = size_request (name, [{dims} rest]);
  if (! isempty (err))
    fails{end+1} = sprintf ("%s(%s): refused with '%s'", name, show (dims), err);
    return;
  endif
  classes = {"single", "int8", "uint8", "int16", "uint16", "int32", "uint32", ...
             "int64", "uint64"};
  for c = 1:numel (classes)
    v = cast (dims, classes{c});
    [out, err] = size_request (name, [{v} rest]);
    if (! isempty (err))
      fails{end+1} = sprintf ("%s(%s): refused with '%s'", name, show (v), err);
    elseif (! isequal (out, ref))
      fails{end+1} = sprintf ("%s(%s): sizes %s differ from the double's %s",
                              name, show (v), show (out{1}), show (ref{1}));
    endif
  endfor
endfunction

function fails = check_lumprod (fails)
  finite = "Parameters must be real finite vectors";
  count = "The parameter must be a 3 elements vector";
  below = "Dimensions must be greater than zero";
  large = "Dimensions are too large";
  sizes = {
    {[1 1 1]},                   [1 1],        1,          [0 3]
    {[2 3 4]},                   [6 12],       8,          [0 3]
    {[2; 3; 4]},                 [6 12],       8,          [0 3]
    {reshape([2 3 4], 1, 1, 3)}, [6 12],       8,          [0 3]
    {[3 1 2]},                   [3 2],        6,          [0 3]
    {[2.5 2 2]},                 [5 4],        5,          [0 3]
    {single([2.5 2 2])},         [5 4],        5,          [0 3]
    {[1.9 1.9 1.9]},             [3 3],        3,          [0 3]
    % The largest widths that still fit a 32-bit signed integer.
    {[46340 1 46340]},           [46340 46340], 2147395600, [0 3]
    {[1 2147483647 1]},          [2147483647 2147483647], 1, [0 3]
  };
  fails = check_sizes ("lumprod", sizes, fails);
  msgs = {
    {[]},                      finite
    {zeros(1, 0)},             finite
    {"abc"},                   finite
    {true(1, 3)},              finite
    {{2, 3, 4}},               finite
    {struct("m", 2, "p", 3, "n", 4)}, finite
    {sparse([2 3 4])},         finite
    {[2+1i 3 4]},              finite
    {complex([2 3 4], [0 0 0])}, finite
    {[Inf 2 3]},               finite
    {[2 NaN 4]},               finite
    {[2 3 -Inf]},              finite
    {[2 Inf]},                 finite
    {[2 3]},                   count
    {[2 3 4 5]},               count
    {5},                       count
    {[0.5 1 1]},               below
    {[1 1 0.999]},             below
    {[0 2 2]},                 below
    {[2 -1 2]},                below
    {int32([2 0 4])},          below
    {[46341 1 46341]},         large
    {[65536 65536 65536]},     large
    {[1 2147483648 1]},        large
    {int64([1 2147483648 1])}, large
    {[1e300 1e300 1e300]},     large
  };
  fails = check_messages ("lumprod", msgs, fails);
  fails = check_count ("lumprod", 1, {{}, {[2 3 4], [2 3 4]}}, fails);
  fails = check_classes ("lumprod", [2 3 4], {}, fails);
endfunction

%% The dimension-vector checks, the same for both SVD blocks; REST are the
%% parameters after the dimension vector.
function fails = check_svd_dims (name, rest, fails)
  finite = "Parameters must be real finite vectors";
  count = "The parameter must be a 2 elements vector";
  below = "Dimensions must be greater than zero";
  large = "Dimensions are too large";
  dims = {
    [],                     finite
    "ab",                   finite
    true(1, 2),             finite
    {3, 2},                 finite
    struct("m", 3, "n", 2), finite
    sparse([3 2]),          finite
    [3+2i 2],               finite
    complex([3 2], [0 0]),  finite
    [Inf 2],                finite
    [NaN 2],                finite
    [2 -Inf],               finite
    [Inf 2 3],              finite
    [2 NaN 4],              finite
    [2 3 4],                count
    5,                      count
    [0.5 3],                below
    [0 2],                  below
    [-1 2],                 below
    [3 0.999],              below
    uint8([0 2]),           below
    [65536 65536],          large
    [46341 46341],          large
    [1e300 2],              large
  };
  msgs = [cellfun(@(d) [{d} rest], dims(:, 1), "UniformOutput", false), dims(:, 2)];
  fails = check_messages (name, msgs, fails);
  fails = check_count (name, 1 + numel (rest), {{}, [{[3 2]} rest {1}]}, fails);
  if (! isempty (rest))
    fails = check_count (name, 1 + numel (rest), {{[3 2]}}, fails);
  endif
  fails = check_classes (name, [3 2], rest, fails);
  fails = check_classes (name, [2 3], rest, fails);
endfunction

%% Widths from the dimension vector [rows cols], kd = min(rows, cols): input
%% cols*rows; U kd*rows, S kd*kd, V kd*cols; RWork ((cols+rows)+2)*kd,
%% every product truncated; IWork 2.
function fails = check_lumfactor (fails)
  sizes = {
    {[3 2]},     6,  [6 4 4],   [14 2]
    {[3; 2]},    6,  [6 4 4],   [14 2]
    {[2 3]},     6,  [4 4 6],   [14 2]
    {[3 3]},     9,  [9 9 9],   [24 2]
    {[1 1]},     1,  [1 1 1],   [4 2]
    {[1 4]},     4,  [1 1 4],   [7 2]
    {[4 1]},     4,  [4 1 1],   [7 2]
    {[2.5 4]},   10, [6 6 10],  [21 2]
    {single([2.5 4])}, 10, [6 6 10], [21 2]
    {[2.9 2.1]}, 6,  [6 4 4],   [14 2]
    {[1.5 3]},   4,  [2 2 4],   [9 2]
    % The largest that fit: RWork is 2^31 - 1 long.
    {[1 2147483644]}, 2147483644, [1 1 2147483644], [2147483647 2]
    {[2147483644 1]}, 2147483644, [2147483644 1 1], [2147483647 2]
  };
  fails = check_sizes ("lumfactor", sizes, fails);
  large = "Dimensions are too large";
  msgs = {
    {[1 2147483645]}, large
    {[2147483645 1]}, large
  };
  fails = check_messages ("lumfactor", msgs, fails);
endfunction

%% Widths from the dimension vector [a b]: input and output a*b truncated;
%% RWork (min(a, b)*((a+b)+2)) truncated, plus 1 for the tolerance; IWork 2.
function fails = check_lumpseudo (fails)
  sizes = {
    {[3 2], 1},       6,  6,  [15 2]
    {[3; 2], 1},      6,  6,  [15 2]
    {[2 3], 1},       6,  6,  [15 2]
    {[3 3], 1},       9,  9,  [25 2]
    {[1 1], 1},       1,  1,  [5 2]
    {[1 4], 1},       4,  4,  [8 2]
    {[2.5 4], 1},     10, 10, [22 2]
    {single([2.5 4]), 1}, 10, 10, [22 2]
    {[2.9 2.1], 1},   6,  6,  [15 2]
    {[1.5 3], 1},     4,  4,  [10 2]
    % The tolerance passes whatever its size, as long as it is above zero.
    {[3 2], Inf},     6,  6,  [15 2]
    {[3 2], 1e-300},  6,  6,  [15 2]
    {[3 2], 2^52},    6,  6,  [15 2]
    {[3 2], int32(3)}, 6, 6,  [15 2]
    {[3 2], single(0.5)}, 6, 6, [15 2]
    {[3 2], true},    6,  6,  [15 2]
    % The largest that fit: RWork, the tolerance included, is 2^31 - 1 long.
    {[1 2147483643], 1}, 2147483643, 2147483643, [2147483647 2]
  };
  fails = check_sizes ("lumpseudo", sizes, fails);
  real_number = "The parameter must be a real number";
  above_zero = "Tolerance must be greater than zero";
  msgs = {
    {[3 2], 0},           above_zero
    {[3 2], -0},          above_zero
    {[3 2], -1},          above_zero
    {[3 2], -Inf},        above_zero
    {[3 2], NaN},         above_zero
    {[3 2], false},       above_zero
    {[3 2], int8(-2)},    above_zero
    {[3 2], [1 2]},       real_number
    {[3 2], []},          real_number
    {[3 2], sparse(1)},   real_number
    {[3 2], 1i},          real_number
    {[3 2], complex(1, 0)}, real_number
    {[3 2], "a"},         real_number
    {[3 2], {1}},         real_number
    {[3 2], struct("t", 1)}, real_number
    {[1 2147483644], 1},  "Dimensions are too large"
    {[2147483644 1], 1},  "Dimensions are too large"
    % The dimension vector is checked first.
    {[2 3 4], 0},         "The parameter must be a 2 elements vector"
    {[0.5 3], [1 2]},     "Dimensions must be greater than zero"
  };
  fails = check_messages ("lumpseudo", msgs, fails);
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
