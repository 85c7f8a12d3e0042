function check_run (octdir, sfhost, workdir)
  % check_run (OCTDIR, SFHOST, WORKDIR): lumblocks_run (from OCTDIR) against
  % `sfhost run` on the same signal, for every block over several steps:
  % seeded matrices, a -0, a NaN and an infinity among them; every output
  % element bit for bit (a NaN matches a NaN: sfhost writes no payload).
  % A refused parameter gives both the same message; parameters past the
  % conversion's limits and module files that are not whole are refused.
  addpath (octdir);
  randn ("state", 42);
  steps = 6;
  % name, the literals sfhost takes, the same parameters as Octave values,
  % the input shapes.
  cases = {"lumfactor", {"[4 3]"}, {[4 3]}, {[4 3]};
           "lumfactor", {"[2 5]"}, {[2 5]}, {[2 5]};
           "lumpseudo", {"[3 4]", "1e-6"}, {[3 4], 1e-6}, {[3 4]};
           "lumprod", {"[3 2 4]"}, {[3 2 4]}, {[3 2], [2 4]}};
  fails = {};
  for c = 1:rows (cases)
    [name, literals, params, shapes] = cases{c, :};
    inputs = cellfun (@(s) signal ([s steps]), shapes, "uniformoutput", false);
    csv = fullfile (workdir, sprintf ("in%d.csv", c));
    out = fullfile (workdir, sprintf ("out%d.csv", c));
    write_signal (csv, inputs, steps);
    cmd = sprintf ("'%s' run %s %s --input '%s' --output '%s'", sfhost, name,
                   quoted (literals), csv, out);
    [status, text] = system (cmd);
    if (status != 0)
      error ("check_run:sfhost", "%s failed (%d): %s", cmd, status, text);
    endif
    want = read_signal (out);
    got = cell (1, numel (want));
    [got{:}] = lumblocks_run (name, params, inputs{:});
    for p = 1:numel (want)
      a = got{p}; b = want{p};
      same = isequal (size (a), size (b)) && all ((isnan (a(:)) & isnan (b(:))) |
                                                  typecast (a(:), "uint64") == typecast (b(:), "uint64"));
      if (! same)
        fails{end+1} = sprintf ("%s %s: output %d differs from sfhost run", name,
                                literals{1}, p);
      endif
    endfor
    % The step with the NaN gives NaN in every element the block writes.
    if (! any (isnan (got{1}(:, 3))))
      fails{end+1} = sprintf ("%s: no NaN after the NaN input", name);
    endif
  endfor

  % A refused parameter: sfhost's message (after its "sfhost: ") and the
  % error of lumblocks_run, with its identifier.
  refused = {"lumprod", {"[0.5 1 1]"}, {[0.5 1 1]}, 2;
             "lumpseudo", {"[3 2]", "NaN"}, {[3 2], NaN}, 1};
  for r = 1:rows (refused)
    [name, literals, params, nin] = refused{r, :};
    literal = quoted (literals);
    consts = sprintf (" --const %d=1", 0:nin-1);
    [status, text] = system (sprintf ("'%s' run %s %s%s 2>&1", sfhost, name, literal, consts));
    want = strtrim (regexprep (text, "^sfhost: ", ""));
    try
      args = num2cell (ones (1, nin));
      lumblocks_run (name, params, args{:});
      fails{end+1} = sprintf ("%s %s: no error", name, literal);
    catch err
      if (status != 1 || ! strcmp (err.message, want)
          || ! strcmp (err.identifier, "lumblocks:parameter"))
        fails{end+1} = sprintf ("%s %s: sfhost says '%s' (%d), lumblocks_run '%s' (%s)",
                                name, literal, want, status, err.message, err.identifier);
      endif
    end_try_catch
  endfor

  % Parameters past what the conversion takes: cells nested deeper than
  % 200 (Octave itself builds and clears one 30000 deep), and more elements
  % than the budget of a call, counted over every parameter.
  deep = 1;
  for k = 1:30000
    deep = {deep};
  endfor
  budget = "passes the budget of a call: the parameters may hold 67108864 elements in all";
  limits = {{deep}, "lumprod: parameter 1 nests cells more than 200 deep";
            {zeros(0, 2^26 + 1)}, ["lumprod: parameter 1 " budget];
            {[1 1 1], {1, zeros(0, 2^26)}}, ["lumprod: parameter 2 cell 2 " budget]};
  clear deep;
  for r = 1:rows (limits)
    [params, want] = limits{r, :};
    try
      lumblocks_run ("lumprod", params, 1, 1);
      fails{end+1} = sprintf ("limit %d: no error", r);
    catch err
      if (! strcmp (err.message, want) || ! strcmp (err.identifier, "lumblocks:parameter"))
        fails{end+1} = sprintf ("limit %d: '%s' (%s)", r, err.message, err.identifier);
      endif
    end_try_catch
  endfor

  % A module file cut short (an interrupted copy) and a folder named like a
  % module, first on the search path: each is refused, not taken for the
  % module later on the path, and Octave lives on.
  mods = fullfile (workdir, "mods");
  confirm_recursive_rmdir (false, "local");
  if (exist (mods, "dir"))
    rmdir (mods, "s");
  endif
  mkdir (mods);
  mkdir (fullfile (mods, "lumpseudo.mexa64"));
  fid = fopen (fullfile (octdir, "modules", "lumprod.mexa64"), "r");
  bytes = fread (fid, 5000, "*uint8");
  fclose (fid);
  fid = fopen (fullfile (mods, "lumprod.mexa64"), "w");
  fwrite (fid, bytes);
  fclose (fid);
  unreadable = {"lumprod", [1 1 1], {1, 1}, "it is cut short: 5000 bytes, where its segments need";
                "lumpseudo", {[1 1], 1e-6}, {1}, "it is a directory, not a module file"};
  setenv ("LUM_MODULE_PATH", mods);
  unwind_protect
    for r = 1:rows (unreadable)
      [name, params, inputs, why] = unreadable{r, :};
      want = sprintf ("cannot load module '%s' from %s: %s", name,
                      fullfile (mods, [name ".mexa64"]), why);
      try
        lumblocks_run (name, params, inputs{:});
        fails{end+1} = sprintf ("%s on %s: no error", name, mods);
      catch err
        if (! strncmp (err.message, want, numel (want))
            || ! strcmp (err.identifier, "lumblocks:moduleLoad"))
          fails{end+1} = sprintf ("%s on %s: '%s' (%s)", name, mods, err.message, err.identifier);
        endif
      end_try_catch
    endfor
  unwind_protect_cleanup
    unsetenv ("LUM_MODULE_PATH");
  end_unwind_protect
  if (lumblocks_run ("lumprod", [1 1 1], 2, 3) != 6)
    fails{end+1} = "lumprod after the refusals: not 6";
  endif

  if (! isempty (fails))
    printf ("FAIL %s\n", fails{:});
    error ("check_run:failed", "%d check(s) failed", numel (fails));
  endif
  printf ("lumblocks_run: the same bits and messages as sfhost run\n");
endfunction

function text = quoted (literals)
  text = strjoin (cellfun (@(l) ["'" l "'"], literals, "uniformoutput", false), " ");
endfunction

% Seeded values over the steps, with -0 in step 2, a NaN in step 3 and an
% infinity in step 5.
function x = signal (dims)
  x = randn (dims);
  w = prod (dims(1:end-1));
  x(1 + w) = -0;
  x(2 + 2*w) = NaN;
  x(1 + 4*w) = Inf;
endfunction

function write_signal (file, inputs, steps)
  fid = fopen (file, "w");
  fprintf (fid, "time%s\n", sprintf (",X%d", 1:numel (inputs)));
  for t = 1:steps
    fprintf (fid, "%d", t - 1);
    for p = 1:numel (inputs)
      x = inputs{p};
      w = numel (x) / steps;
      fprintf (fid, ",%s", strtrim (sprintf ("%.17g ", x((t-1)*w + (1:w)))));
    endfor
    fprintf (fid, "\n");
  endfor
  fclose (fid);
endfunction

% Each output port as a width-by-steps matrix.
function ports = read_signal (file)
  lines = strsplit (strtrim (fileread (file)), "\n");
  cells = cellfun (@(l) strsplit (l, ","), lines(2:end), "uniformoutput", false);
  ports = cell (1, numel (cells{1}) - 1);
  for p = 1:numel (ports)
    ports{p} = cell2mat (cellfun (@(c) sscanf (c{p + 1}, "%f"), cells, "uniformoutput", false));
  endfor
endfunction
