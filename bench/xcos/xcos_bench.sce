// Per-step cost of each block inside Xcos, ours against Xcos's own, for
// square sizes: one simulation of many activations of clock -> random
// source -> block, minus the same diagram without the block (STEPS
// activations for sizes 2 and 4, fewer for the larger, slower ones). Every
// diagram runs REPS times, the runs of one size interleaved; the median
// counts. Prints one line per case: "CASE SIZE NANOSECONDS STEPS".
// Reads LUM_XCOS_TOOLBOX, LUM_BENCH_STEPS (default 100000) and
// LUM_BENCH_REPS (default 3) from the environment.
exec(getenv("LUM_XCOS_TOOLBOX") + "/loader.sce", -1);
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

// clock -> source(s) of n x n -> block (its outputs left open).
function scs_m = bench_diagram(blk, inputs, n, steps)
    scs_m = scicos_diagram();
    scs_m.props.tf = (steps - 0.5) * 0.001;
    scs_m.objs(1) = configured(SampleCLK("define"), ["0.001"; "0"]);
    for p = 1:inputs
        scs_m.objs(1 + p) = configured(RAND_m("define"), ["1"; "1"; sci2exp(zeros(n, n)); sci2exp(ones(n, n)); sci2exp([p 2 * p])]);
        scs_m.objs($+1) = scicos_link(from=[1 1 0], to=[1 + p 1 1], ct=[5 -1]);
    end
    if typeof(blk) == "Block" then
        k = length(scs_m.objs) + 1;
        scs_m.objs(k) = blk;
        for p = 1:inputs
            scs_m.objs($+1) = scicos_link(from=[1 + p 1 0], to=[k p 1], ct=[1 1]);
        end
    end
endfunction

function t = seconds(scs_m)
    tic();
    Info = scicos_simulate(scs_m, list(), "nw");
    t = toc();
endfunction

for n = [2 4 8 16 32]
    steps = round(base_steps * min(1, 16 / n^2));
    d = sci2exp([n n]);
    cases = list( ..
        list("lumfactor", configured(LUMFACTOR("define"), d), 1), ..
        list("MATSING", configured(MATSING("define"), ["1"; "2"]), 1), ..
        list("lumpseudo", configured(LUMPSEUDO("define"), [d; "1e-10"]), 1), ..
        list("MATPINV", configured(MATPINV("define"), "1"), 1), ..
        list("lumprod", configured(LUMPROD("define"), sci2exp([n n n])), 2), ..
        list("MATMUL", configured(MATMUL("define"), ["1"; "1"; "1"]), 2), ..
        list("none1", [], 1), list("none2", [], 2));
    times = zeros(length(cases), reps);
    for r = 1:reps
        for c = 1:length(cases)
            times(c, r) = seconds(bench_diagram(cases(c)(2), cases(c)(3), n, steps));
        end
    end
    med = median(times, "c");
    for c = 1:6
        base = med(6 + cases(c)(3));
        mprintf("%s %d %.1f %d\n", cases(c)(1), n, (med(c) - base) / steps * 1e9, steps);
    end
end
mprintf("xcos bench done\n");
host("kill -9 " + string(getpid()));
