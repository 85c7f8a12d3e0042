// Per-step cost of each block inside Xcos, ours against Xcos's own, for
// square sizes: one simulation of many activations of clock -> random
// source -> block, minus the same diagram without the block, each
// simulated for two lengths so that one-off costs cancel (STEPS
// activations for sizes 2 and 4, fewer for the larger, slower ones, or one
// count per size when STEPS is a row of five). Every diagram runs REPS
// times, the runs of one size interleaved in a shuffled order each round;
// the median counts. Prints one line per case, "CASE SIZE NANOSECONDS
// STEPS", and for each pair of ours and theirs the ratio of the rounds'
// own differences, "ratio OURS THEIRS SIZE MEDIAN LOWEST HIGHEST".
// Reads LUM_XCOS_TOOLBOX, LUM_BENCH_STEPS (default 100000), LUM_BENCH_REPS
// (default 3), LUM_BENCH_COPIES (default 1) and LUM_BENCH_BLOCKS (the cases to run, by name, separated
// by spaces; default all) from the environment.
exec(getenv("LUM_XCOS_TOOLBOX") + "/loader.sce", -1);
loadXcosLibs();
loadScicos();
funcprot(0);
function messagebox(msg, varargin)
    mprintf("messagebox: %s\n", strcat(string(msg), " | "));
endfunction
function blk = configured(blk, exprs)
    blk.graphics.exprs = exprs;
    scicos_getvalue = setvalue;
    getvalue = setvalue;
    needcompile = 0;
    %scicos_context = struct();
    %scicos_prob = %f;
    execstr("blk = " + blk.gui + "(""set"", blk);");
endfunction
function v = env_number(name, default)
    text = getenv(name, "");
    if text == "" then
        v = default;
    else
        v = evstr(text);
    end
endfunction
base_steps = env_number("LUM_BENCH_STEPS", 100000);
reps = env_number("LUM_BENCH_REPS", 3);
copies = env_number("LUM_BENCH_COPIES", 1);
wanted = getenv("LUM_BENCH_BLOCKS", "");
if wanted == "" then
    wanted = ["lumfactor" "MATSING" "lumpseudo" "MATPINV" "lumprod" "MATMUL"];
else
    wanted = tokens(wanted, " ")';
end
grand("setsd", 20261222);

// clock -> source(s) of n x n -> COPIES copies of the block (their
// outputs left open); with more than one copy each source feeds them
// through a split, which costs nothing while the simulation runs.
function scs_m = bench_diagram(blk, inputs, n, steps)
    scs_m = scicos_diagram();
    scs_m.props.tf = (steps - 0.5) * 0.001;
    scs_m.objs(1) = configured(SampleCLK("define"), ["0.001"; "0"]);
    for p = 1:inputs
        scs_m.objs(1 + p) = configured(RAND_m("define"), ["1"; "0"; sci2exp(zeros(n, n)); sci2exp(ones(n, n)); sci2exp([p 2 * p])]);
        scs_m.objs($+1) = scicos_link(from=[1 1 0], to=[1 + p 1 1], ct=[5 -1]);
    end
    if typeof(blk) <> "Block" then
        return
    end
    feed = [(2:inputs + 1)' ones(inputs, copies)];
    if copies > 1 then
        for p = 1:inputs
            sp = SPLIT_f("define");
            sp.model.in2 = -2;
            sp.model.out = -ones(copies, 1);
            sp.model.out2 = -2 * ones(copies, 1);
            sp.model.outtyp = ones(copies, 1);
            scs_m.objs($+1) = sp;
            scs_m.objs($+1) = scicos_link(from=[1 + p 1 0], to=[length(scs_m.objs) 1 1], ct=[1 1]);
            feed(p, :) = [length(scs_m.objs) - 1, 1:copies];
        end
    end
    for k = 1:copies
        scs_m.objs($+1) = blk;
        b = length(scs_m.objs);
        for p = 1:inputs
            scs_m.objs($+1) = scicos_link(from=[feed(p, 1) feed(p, 1 + k) 0], to=[b p 1], ct=[1 1]);
        end
    end
endfunction

function t = seconds(scs_m)
    tic();
    Info = scicos_simulate(scs_m, list(), "nw");
    t = toc();
endfunction

sizes = [2 4 8 16 32];
for s = 1:size(sizes, "*")
    n = sizes(s);
    if size(base_steps, "*") == size(sizes, "*") then
        steps = base_steps(s);
    else
        steps = round(base_steps * min(1, 16 / n^2));
    end
    d = sci2exp([n n]);
    known = list( ..
        list("lumfactor", configured(LUMFACTOR("define"), d), 1), ..
        list("MATSING", configured(MATSING("define"), ["1"; "2"]), 1), ..
        list("lumpseudo", configured(LUMPSEUDO("define"), [d; "1e-10"]), 1), ..
        list("MATPINV", configured(MATPINV("define"), "1"), 1), ..
        list("lumprod", configured(LUMPROD("define"), sci2exp([n n n])), 2), ..
        list("MATMUL", configured(MATMUL("define"), ["1"; "1"; "1"]), 2));
    cases = list();
    for c = 1:length(known)
        if or(wanted == known(c)(1)) then
            cases($+1) = known(c);
        end
    end
    nblocks = length(cases);
    cases($+1) = list("none1", [], 1);
    cases($+1) = list("none2", [], 2);
    // Each diagram runs for STEPS and for a fifth of it: the difference
    // leaves out what a simulation costs once (compiling the diagram,
    // initialising and ending the blocks).
    short = round(steps / 5);
    long = zeros(length(cases), reps);
    brief = long;
    // One run of each first, so that no round pays for loading anything.
    for c = 1:length(cases)
        seconds(bench_diagram(cases(c)(2), cases(c)(3), n, short));
    end
    for r = 1:reps
        for k = grand(1, "prm", (1:2 * length(cases))')'
            c = modulo(k - 1, length(cases)) + 1;
            if k > length(cases) then
                long(c, r) = seconds(bench_diagram(cases(c)(2), cases(c)(3), n, steps));
            else
                brief(c, r) = seconds(bench_diagram(cases(c)(2), cases(c)(3), n, short));
            end
        end
    end
    times = (long - brief) / (steps - short) * 1e9;
    med = median(times, "c");
    for c = 1:nblocks
        base = med(nblocks + cases(c)(3));
        mprintf("%s %d %.1f %d\n", cases(c)(1), n, (med(c) - base) / copies, steps);
    end
    // The baselines themselves, per step.
    for c = nblocks + 1:length(cases)
        mprintf("%s %d %.1f %d\n", cases(c)(1), n, med(c), steps);
    end
    // Ours against theirs round by round, each against its round's baseline.
    for c = 1:nblocks - 1
        if part(cases(c)(1), 1:3) == "lum" & part(cases(c + 1)(1), 1:3) <> "lum" then
            base = times(nblocks + cases(c)(3), :);
            q = (times(c, :) - base) ./ (times(c + 1, :) - base);
            mprintf("ratio %s %s %d %.3f %.3f %.3f\n", cases(c)(1), cases(c + 1)(1), n, ..
                median(q), min(q), max(q));
        end
    end
end
mprintf("xcos bench done\n");
host("kill -9 " + string(getpid()));
