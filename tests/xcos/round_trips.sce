// Every block of the build in an Xcos diagram driven by Xcos's simulator:
// random matrix sources of the sizes its interface function gave its
// input ports, the block, to-workspace sinks on every port. Writes each
// block's inputs and outputs as signal files for the comparison with
// sfhost run (listed in cases.txt). The file LUM_XCOS_CASES names the
// blocks and the dialog values to run each with, a line "name;value;..."
// each, from the blocks' descriptions.
exec(get_absolute_file_path("round_trips.sce") + "support.sci", -1);
out = getenv("LUM_XCOS_OUT");
cases = [];
rows = mgetl(getenv("LUM_XCOS_CASES"));
for c = 1:size(rows, "*")
    fields = strsplit(rows(c), ";");
    name = fields(1);
    values = fields(2:$);
    execstr("blk = configured(" + convstr(name, "u") + "(""define""), values);");
    nin = size(blk.model.in, "*");
    nout = size(blk.model.out, "*");
    // The clock, the sources, the block, a sink on each port.
    blocks = list(lum_clock());
    for p = 1:nin
        blocks($+1) = normal_source(blk.model.in(p), blk.model.in2(p), 40 + 2 * (c + p));
    end
    blocks($+1) = blk;
    at = length(blocks);
    for p = 1:nin
        blocks($+1) = sink("I" + string(p));
    end
    for p = 1:nout
        blocks($+1) = sink("O" + string(p));
    end
    links = [];
    for k = 2:length(blocks)
        if k <> at then
            links($+1, :) = [1 1 k 1 5];
        end
    end
    for p = 1:nin
        links($+1, :) = [1 + p 1 at p 1];
        links($+1, :) = [1 + p 1 at + p 1 1];
    end
    for p = 1:nout
        links($+1, :) = [at p at + nin + p 1 1];
    end
    execstr("clear " + strcat("I" + string(1:nin), " ") + " " + strcat("O" + string(1:nout), " "));
    failure = simulate(diagram(blocks, links, 0.45));
    check(name + " " + strcat(values, " ") + " simulates", failure == "", failure);
    if failure == "" then
        inputs = list();
        outputs = list();
        for p = 1:nin
            execstr("inputs($+1) = I" + string(p) + ";");
        end
        for p = 1:nout
            execstr("outputs($+1) = O" + string(p) + ";");
        end
        write_signal(out + "/" + name + ".in.csv", inputs);
        write_signal(out + "/" + name + ".out.csv", outputs);
        cases($+1) = name + ";" + rows(c);
    end
end
mputl(cases, out + "/cases.txt");
lum_finish();
